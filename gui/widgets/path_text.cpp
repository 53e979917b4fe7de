/*
 * Converts byte strings to QString and back, keeping the bytes that do not decode. ValidSequence
 * alone decides what is valid: PathText walks the path with it and escapes one byte wherever it
 * returns 0, while IsValidUtf8 stops at the first 0. PathBytes goes the other way unit by unit,
 * with AppendUtf8 as its encoder, and turns each escape back into its byte.
 */
#include "gui/widgets/path_text.h"

#include <cstdint>

namespace {

// Byte 0xE9 is held as 0xDCE9. Bytes below 0x80 decode by themselves, so they are never escaped.
constexpr char16_t BYTE_ESCAPE = 0xDC00;  // + the byte, 0x80..0xFF

// The length of the valid UTF-8 sequence at text[at] and its code point; 0 when none starts
// there (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t ValidSequence(const std::string& text, size_t at, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        // The leads 0xC0 and 0xC1 match no branch below, as they could start only overlong forms.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E6 95 B0 gives 0x6, then 0x195, then 0x6570.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Surrogates must be refused here: ED B3 A9 would decode to 0xDCE9, which PathBytes would
    // write back as the single byte E9.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

QString PathText(const std::string& path) {
    QString text;
    text.reserve(static_cast<qsizetype>(path.size()));
    for (size_t at = 0; at < path.size();) {
        char32_t code = 0;
        const size_t length = ValidSequence(path, at, code);
        if (length == 0) {
            text += QChar(static_cast<char16_t>(BYTE_ESCAPE + static_cast<uint8_t>(path[at])));
            // Moving on by one byte lets the rest be judged afresh: E6 95 41 becomes two escapes
            // and an "A".
            ++at;
            continue;
        }
        if (code < 0x10000) {
            text += QChar(static_cast<char16_t>(code));
        } else {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        }
        at += length;
    }
    return text;
}

std::string PathBytes(const QString& text) {
    std::string path;
    path.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Pairs are tested first and consumed whole, so the low half of a real character is never
        // taken for an escaped byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            AppendUtf8(path, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= BYTE_ESCAPE + 0x80 && unit <= BYTE_ESCAPE + 0xFF) {
            path += static_cast<char>(unit - BYTE_ESCAPE);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(path, 0xFFFD);
        } else {
            AppendUtf8(path, unit);
        }
    }
    return path;
}

bool IsValidUtf8(const std::string& name) {
    char32_t code = 0;
    for (size_t at = 0, length; at < name.size(); at += length) {
        // The length is set here before the loop's step adds it; an empty name passes as valid.
        if ((length = ValidSequence(name, at, code)) == 0) return false;
    }
    return true;
}
