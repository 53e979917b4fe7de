// The command line's key=value map and the "-minimize" test, over the arguments joined by
// single spaces.

#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(CommandLine, TokensBecomeKeysAndValues) {
    struct Case {
        std::vector<std::string> arguments;
        ArgumentMap expected;
    };
    const Case cases[] = {
        {{"task=Backup", "info=show"}, {{"task", "Backup"}, {"info", "show"}}},
        {{"task=Backup"}, {{"task", "Backup"}}},
        // The last '=' of a token splits it.
        {{"task=a=b", "info=show"}, {{"task=a", "b"}, {"info", "show"}}},
        // No quoting: a quoted name is cut at its first space and keeps its quote.
        {{"task=\"My", "Backup\"", "info=1"}, {{"task", "\"My"}, {"Backup\"", ""}, {"info", "1"}}},
        {{"task=\"My Backup\""}, {{"task", "\"My"}, {"Backup\"", ""}}},
        // A later key replaces an earlier one; a token without '=' is a key alone.
        {{"task=a", "task=b", "-minimize"}, {{"task", "b"}, {"-minimize", ""}}},
        {{"=x"}, {{"=x", ""}}},
        {{"info="}, {{"info", ""}}},
        {{}, {{"", ""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCommandLine(JoinArguments(c.arguments)), c.expected)
            << JoinArguments(c.arguments);
    }
}

TEST(CommandLine, ArgumentsAreJoinedBySingleSpaces) {
    EXPECT_EQ(JoinArguments({"a", "b c", "d"}), "a b c d");
    EXPECT_EQ(JoinArguments({}), "");
    EXPECT_THAT(ParseCommandLine(JoinArguments({"a", "", "b"})),
                UnorderedElementsAre(Pair("", ""), Pair("a", ""), Pair("b", "")));
}

TEST(CommandLine, MinimizeAnywhereStartsHidden) {
    struct Case {
        std::vector<std::string> arguments;
        bool hidden;
    };
    const Case cases[] = {
        {{"-minimize"}, true},
        {{"task=x-minimize"}, true},
        {{"a", "b-minimizer"}, true},
        {{}, false},
        {{"-Minimize"}, false},
        {{"-minimiz", "e"}, false},
        {{"task=a", "info=show"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsHidden(JoinArguments(c.arguments)), c.hidden) << JoinArguments(c.arguments);
    }
}

}  // namespace
