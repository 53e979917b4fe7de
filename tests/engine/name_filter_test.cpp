// Wildcard matching of names against filter patterns.
#include "engine/name_filter.h"

#include <gtest/gtest.h>

// The rows hold pointers and not copies of the text, so name and pattern must be string literals
// or other storage that lives until the tests have run.
struct MatchCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// Keeps no state of its own: both tables below run through the same test body, so a new case needs
// only a new row.
class WildcardTable : public testing::TestWithParam<MatchCase> {};

// The pattern has to use up the name to its last byte: "abcx" fails "a*b*c" because the x is left
// over after the c.
TEST_P(WildcardTable, MatchesTheWholeName) {
    const MatchCase& c = GetParam();
    // Rows are numbered in the test output, so the message carries the name and pattern that tell
    // which one failed.
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.matches)
        << "name '" << c.name << "' pattern '" << c.pattern << "'";
}

// Several rows catch a matcher that settles too early. In "abab" against "*ab" the first "ab" fits
// but leaves two bytes over, so the last segment has to be tried at the end of the name. "*a?b*"
// takes "aaab" with the star on the first a, but not "ab", where nothing is left for the "?".
// Folding covers ASCII only, so the two-byte capital in "\xC3\x84rger" does not meet its small
// form.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTable,
    testing::Values(MatchCase{"anything.at.all", "*", true}, MatchCase{"", "*", true},
                    MatchCase{"abc", "a*b*c", true}, MatchCase{"axbyc", "a*b*c", true},
                    MatchCase{"abcx", "a*b*c", false}, MatchCase{"txt", "*.txt", false},
                    MatchCase{".txt", "*.txt", true}, MatchCase{"a", "?", true},
                    MatchCase{"", "?", false}, MatchCase{"ab", "?", false},
                    MatchCase{"x", "**x", true}, MatchCase{"yyx", "**x", true},
                    MatchCase{"xy", "**x", false}, MatchCase{"aaab", "*a?b*", true},
                    MatchCase{"ab", "*a?b*", false}, MatchCase{"", "", true},
                    MatchCase{"a", "", false}, MatchCase{"", "a", false},
                    // Letters A-Z of the name fold; the pattern is taken as given.
                    MatchCase{"A.TMP", "*.tmp", true}, MatchCase{"a.tmp", "*.TMP", false},
                    MatchCase{"Temp", "temp", true}, MatchCase{"\xC3\x84rger", "\xC3\xA4*", false},
                    MatchCase{"report.txt", "rep?rt.*", true},
                    MatchCase{"report.txt", "report", false},
                    MatchCase{"report", "report.txt", false}, MatchCase{"abab", "*ab", true},
                    MatchCase{"abcab", "a*ab", true}, MatchCase{"a?c", "a?c", true},
                    MatchCase{"~$doc.docx", "~$*", true}, MatchCase{"xaxbx", "*a*b*", true},
                    MatchCase{"xbxax", "*a*b*", false}));

// "?" is one character: a whole UTF-8 sequence, or one byte that starts none; "*" never stops
// inside a character.
INSTANTIATE_TEST_SUITE_P(
    Characters, WildcardTable,
    testing::Values(MatchCase{"报告.txt", "??.txt", true}, MatchCase{"报告.txt", "?.txt", false},
                    MatchCase{"报告.txt", "???.txt", false}, MatchCase{"报告.txt", "*?.txt", true},
                    MatchCase{"报告.txt", "报?.txt", true}, MatchCase{"报", "?", true},
                    MatchCase{"报", "??", false}, MatchCase{"报", "*??", false},
                    MatchCase{"a报", "*?", true}, MatchCase{"x报告y", "*报?y", true},
                    MatchCase{"x报告y", "x*?y", true}, MatchCase{"ab报cd报ef", "*报?d*f", true},
                    MatchCase{"ab报cd报ef", "*报??d*f", false},
                    MatchCase{"\xF0\x9F\x98\x80.png", "?.png", true},  // four bytes
                    MatchCase{"\xFF\xFE", "??", true}, MatchCase{"\xFF\xFE", "?", false},
                    MatchCase{"\xE6\x8A", "??", true},  // a cut-off sequence: two bytes
                    MatchCase{"\xE6\x8A"
                              "x",
                              "*?x", true},
                    MatchCase{"\xE6\x8A"
                              "x",
                              "?x", false},
                    MatchCase{"\xC0\xAF", "?", false},       // an overlong '/' is two bytes
                    MatchCase{"\xED\xA0\x80", "???", true},  // a surrogate is three
                    MatchCase{"\xE6\x8A\xA5", "*\x8A?", false}));

// The result counts bytes from the given offset. Anything that is not a valid sequence counts as
// 1, never 0, so a caller stepping by it always moves on.
TEST(Utf8CharLength, ValidSequencesAndSingleBytes) {
    EXPECT_EQ(Utf8CharLength("a", 0), 1u);
    EXPECT_EQ(Utf8CharLength("\xC3\xA4", 0), 2u);
    EXPECT_EQ(Utf8CharLength("报", 0), 3u);
    EXPECT_EQ(Utf8CharLength("\xF4\x8F\xBF\xBF", 0), 4u);  // the last code point
    EXPECT_EQ(Utf8CharLength("\xF4\x90\x80\x80", 0), 1u);  // beyond it
    // These three bytes would decode to 0x2F, which fits in one byte, so the longer form is
    // refused.
    EXPECT_EQ(Utf8CharLength("\xE0\x80\xAF", 0), 1u);      // overlong
    // A continuation byte with no lead byte before it.
    EXPECT_EQ(Utf8CharLength("\xA5", 0), 1u);
    // The lead byte announces three bytes but the text ends after two, so the length must be
    // checked against the end.
    EXPECT_EQ(Utf8CharLength("\xE6\x8A", 0), 1u);
}

// Start and result are byte offsets, and -1 means no place was found.
TEST(FindSegment, FindsTheFirstFittingPlaceWithQuestionMarksAsAnyCharacter) {
    EXPECT_EQ(FindSegment("abcabc", "bc", 0), 1);
    EXPECT_EQ(FindSegment("abcabc", "bc", 2), 4);
    EXPECT_EQ(FindSegment("abcabc", "b?a", 0), 1);
    // An empty segment fits right where the search starts.
    EXPECT_EQ(FindSegment("abc", "", 2), 2);
    EXPECT_EQ(FindSegment("abc", "x", 0), -1);
    EXPECT_EQ(FindSegment("abc", "abcd", 0), -1);  // does not fit
    EXPECT_EQ(FindSegment("abc", "c", 3), -1);
    // A negative start finds nothing, so a failed result passed on as the next start stays a
    // failure.
    EXPECT_EQ(FindSegment("abc", "a", -1), -1);
    // At 0 the "?" takes the a, but no b follows; at 1 it takes all three bytes of the character
    // and the b comes next.
    EXPECT_EQ(FindSegment("a报b", "?b", 0), 1);
    // The first character fills bytes 0 to 2, so the second is at 3, not 1.
    EXPECT_EQ(FindSegment("报告b", "告", 0), 3);
}

TEST(MatchAnyPattern, TriesThePatternsInOrderAndIsFalseForNone) {
    // An empty list matches nothing; a caller that wants it to mean "everything" has to check for
    // that itself.
    EXPECT_FALSE(MatchAnyPattern({}, "a.tmp"));
    EXPECT_TRUE(MatchAnyPattern({"*.bak", "*.tmp"}, "A.TMP"));
    EXPECT_FALSE(MatchAnyPattern({"*.bak", "*.tmp"}, "a.txt"));
}

TEST(IsDotEntry, OnlyTheTwoFolderLinks) {
    EXPECT_TRUE(IsDotEntry("."));
    EXPECT_TRUE(IsDotEntry(".."));
    // Names that merely begin with a dot are ordinary entries, so the whole name has to be
    // compared and not just its start.
    EXPECT_FALSE(IsDotEntry("..."));
    EXPECT_FALSE(IsDotEntry(".hidden"));
}
