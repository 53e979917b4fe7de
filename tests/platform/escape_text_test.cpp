// Control characters escaped for one-line records and terminals.

#include "platform/escape_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControlCharacters, EscapesControlsAndInvalidBytesOnly) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain /path/文件 ü €", "plain /path/文件 ü €"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\x9B2J"},                              // U+009B, the one-character CSI
        {"\xc2\xa0 nbsp", "\xc2\xa0 nbsp"},          // U+00A0 is no control
        {"bad \xff\xfe end", "bad \\xFF\\xFE end"},  // bytes outside UTF-8
        {"cut \xe6\x96", "cut \\xE6\\x96"},          // a sequence cut short
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped) << c.escaped;
    }
}

}  // namespace
