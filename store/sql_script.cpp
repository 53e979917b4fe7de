#include "store/sql_script.h"

namespace {

// Byte offset of the character with the given index (UTF-8; continuation bytes do not start a
// character).
size_t OffsetOfCharacter(std::string_view text, size_t index) {
    size_t offset = 0;
    for (size_t seen = 0; offset < text.size(); ++offset) {
        bool starts = (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
        if (starts && seen++ == index) return offset;
    }
    return offset;
}

}  // namespace

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> statements;
    size_t start = 0;
    // The separator's characters are ASCII, so comparing bytes compares characters.
    for (size_t pos = OffsetOfCharacter(script, 4); pos + 1 < script.size(); ++pos) {
        bool separator = script[pos - 2] == ' ' &&
                         (script[pos - 1] == 'G' || script[pos - 1] == 'g') &&
                         (script[pos] == 'O' || script[pos] == 'o') && script[pos + 1] == ' ';
        if (!separator) continue;
        size_t end = pos - 2;
        statements.emplace_back(end > start ? script.substr(start, end - start)
                                            : std::string_view());
        start = pos + 1;
    }
    return statements;
}
