// The command line of twinfold-sync and the console's colour prefixes.

#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/console_log.h"
#include "cli/sync_run.h"
#include "engine/sync_operation.h"

namespace {

struct UsageCase {
    std::vector<std::string> args;
    bool ok;
    const char* errorPart;  // a piece of the error text for refused lines
};

TEST(CommandLine, RefusesBadUsageWithAReason) {
    const UsageCase cases[] = {
        {{}, false, "SOURCE and TARGET"},
        {{"a"}, false, "SOURCE and TARGET"},
        {{"a", "b", "c"}, false, "too many"},
        {{"-j", "0", "a", "b"}, false, "1 to 10"},
        {{"-j", "11", "a", "b"}, false, "1 to 10"},
        {{"--threads=x", "a", "b"}, false, "1 to 10"},
        {{"-c", "size,colour", "a", "b"}, false, "colour"},
        {{"--compare"}, false, "needs a value"},
        {{"--bogus", "a", "b"}, false, "unknown option"},
        {{"--task", "x", "a", "b"}, false, "stored task"},
        {{"--task", "x", "-d"}, false, "stored task"},
        {{"--list", "a"}, false, "--list"},
        {{"--task", "x", "--dry-run", "-v", "-q"}, true, ""},
        {{"--list"}, true, ""},
        {{"-n", "--", "-odd name", "b"}, true, ""},
    };
    for (const UsageCase& c : cases) {
        CliOptions options;
        std::string error;
        bool ok = ParseCommandLine(c.args, options, error);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(ok, c.ok) << line << "-> " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << line << "-> " << error;
        }
    }
}

TEST(CommandLine, ReadsEveryOption) {
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(
        {"-n", "-d", "-v", "-q", "-j4", "--compare=created,attributes", "--file-filter", "*.tmp|~*",
         "--folder-filter=.git", "--allow-empty-source", "/s", "/t"},
        options, error))
        << error;
    EXPECT_TRUE(options.dryRun && options.deleteSurplus && options.details && options.quiet &&
                options.allowEmptySource);
    EXPECT_EQ(options.threads, 4);
    EXPECT_EQ(options.compare, CMP_CREATION_TIME | CMP_ATTRIBUTES);
    EXPECT_EQ(options.fileFilter, "*.tmp|~*");
    EXPECT_EQ(options.folderFilter, ".git");
    EXPECT_EQ(options.source, "/s");
    EXPECT_EQ(options.target, "/t");

    CliOptions defaults;
    ASSERT_TRUE(ParseCommandLine({"/s", "/t"}, defaults, error));
    EXPECT_EQ(defaults.compare, CMP_SIZE | CMP_WRITE_TIME);
    EXPECT_EQ(defaults.threads, 1);
}

TEST(CommandLine, CompareWords) {
    uint32_t bits = 0;
    ASSERT_TRUE(ParseCompareList("none", bits));
    EXPECT_EQ(bits, 0u);
    ASSERT_TRUE(ParseCompareList("size,mtime,created,attributes,accessed", bits));
    EXPECT_EQ(bits,
              CMP_SIZE | CMP_WRITE_TIME | CMP_CREATION_TIME | CMP_ATTRIBUTES | CMP_ACCESS_TIME);
    EXPECT_FALSE(ParseCompareList("size,", bits));
    EXPECT_FALSE(ParseCompareList("size,none", bits));
    EXPECT_FALSE(ParseCompareList("", bits));
}

TEST(Console, ColourPrefixes) {
    struct Case {
        const char* line;
        bool hasColour;
        int r, g, b;
        const char* text;
    } cases[] = {
        {"RGB(0,0,255)路径:/a", true, 0, 0, 255, "路径:/a"},
        {"RGB(#FF0080)x", true, 255, 0, 128, "x"},
        {"RGB(256,0,0)x", false, 0, 0, 0, "RGB(256,0,0)x"},
        {"RGB(1,2)x", false, 0, 0, 0, "RGB(1,2)x"},
        {"no prefix", false, 0, 0, 0, "no prefix"},
        {"\n*****", false, 0, 0, 0, "\n*****"},
    };
    for (const Case& c : cases) {
        ColouredText parts = SplitColourPrefix(c.line);
        EXPECT_EQ(parts.hasColour, c.hasColour) << c.line;
        EXPECT_EQ(parts.text, c.text) << c.line;
        if (c.hasColour) {
            EXPECT_EQ(parts.red, c.r);
            EXPECT_EQ(parts.green, c.g);
            EXPECT_EQ(parts.blue, c.b);
        }
    }
}

TEST(Console, SizesAndProgressAsThePanelShowsThem) {
    EXPECT_EQ(FormatSize(1024), "1024B");
    EXPECT_EQ(FormatSize(1025), "1KB");
    EXPECT_EQ(FormatSize(1048576), "1024KB");
    EXPECT_EQ(FormatSize(1048577), "1MB");
    // 50 MiB of 100 MiB in 10 s: 5.00 MiB/s and 10 s left.
    EXPECT_EQ(FormatProgress(50u << 20, 100u << 20, 50u << 20, 10000),
              "50MB/100MB  50%  5.00MB/秒  剩余 0:00:10");
    EXPECT_EQ(FormatProgress(0, 0, 0, 0), "0B/0B  0%  0.00MB/秒");
}

}  // namespace
