// Wildcard matching of names against filter patterns.
#include "engine/name_filter.h"

#include <gtest/gtest.h>

struct MatchCase {
    const char* name;
    const char* pattern;
    bool matches;
};

class WildcardTable : public testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTable, MatchesTheWholeName) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.matches)
        << "name '" << c.name << "' pattern '" << c.pattern << "'";
}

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

TEST(FindSegment, FindsTheFirstFittingPlaceWithQuestionMarksAsAnyCharacter) {
    EXPECT_EQ(FindSegment("abcabc", "bc", 0), 1);
    EXPECT_EQ(FindSegment("abcabc", "bc", 2), 4);
    EXPECT_EQ(FindSegment("abcabc", "b?a", 0), 1);
    EXPECT_EQ(FindSegment("abc", "", 2), 2);
    EXPECT_EQ(FindSegment("abc", "x", 0), -1);
    EXPECT_EQ(FindSegment("abc", "abcd", 0), -1);  // does not fit
    EXPECT_EQ(FindSegment("abc", "c", 3), -1);
    EXPECT_EQ(FindSegment("abc", "a", -1), -1);
}

TEST(MatchAnyPattern, TriesThePatternsInOrderAndIsFalseForNone) {
    EXPECT_FALSE(MatchAnyPattern({}, "a.tmp"));
    EXPECT_TRUE(MatchAnyPattern({"*.bak", "*.tmp"}, "A.TMP"));
    EXPECT_FALSE(MatchAnyPattern({"*.bak", "*.tmp"}, "a.txt"));
}

TEST(IsDotEntry, OnlyTheTwoFolderLinks) {
    EXPECT_TRUE(IsDotEntry("."));
    EXPECT_TRUE(IsDotEntry(".."));
    EXPECT_FALSE(IsDotEntry("..."));
    EXPECT_FALSE(IsDotEntry(".hidden"));
}
