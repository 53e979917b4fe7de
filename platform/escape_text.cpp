/*
 * Turns arbitrary bytes into valid UTF-8 text that holds no raw control characters. The loop
 * measures the sequence at each position, then copies it, escapes it or, where none is valid,
 * escapes a single byte and tries again at the next. No state is kept between calls.
 */
#include "platform/escape_text.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when that byte starts none
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // 0x80-0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // two-byte leads start at 0xC2.
    size_t length = lead < 0x80   ? 1
                    : lead < 0xC2 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF5 ? 4
                                  : 0;
    // Must come before the reads below, which index up to at + length - 1; a sequence cut off by
    // the end counts as invalid.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = length > 1 ? byte(at + 1) : 0;
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
    return length;
}

void AppendHex(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", value & 0xFF);
    out += text;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = SequenceLength(text, at);
        if (length == 0) {
            AppendHex(out, c);
            ++at;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // The second byte equals the code point here: U+0085 is C2 85 and comes out as \x85,
            // just as a stray byte 85 does.
            AppendHex(out,
                      static_cast<unsigned char>(text[at + 1]));  // a C1 control, U+0080-U+009F
            at += 2;
        } else if (length > 1) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            switch (c) {
                // Doubled so that a backslash and an n in the input stay distinct from an escaped
                // line feed.
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        AppendHex(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++at;
        }
    }
    return out;
}
