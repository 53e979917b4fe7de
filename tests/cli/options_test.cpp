// The command line of twinfold-sync and the console's colour prefixes.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cli/console_log.h"
#include "cli/sync_run.h"
#include "engine/sync_operation.h"

namespace {

// Calls the option parser and the console formatting directly, without starting the program. Most
// tests walk a table of inputs and exact expected results, and use EXPECT inside the loop so that
// one bad case does not hide the others. ParseCommandLine and ParseCompareList return whether the
// input was accepted and report through output arguments, either the parsed values or one error
// text. Console output is captured in a memory stream, while FormatSize and FormatProgress return
// their text.
struct UsageCase {
    std::vector<std::string> args;
    const char* error;  // the exact message; null for a line that is accepted
};

TEST(CommandLine, RefusesBadUsageWithTheExactReason) {
    // Ending shared by the --compare messages about unknown and empty items; the loop below adds
    // it, so the table leaves it out.
    const char* const compareWords = " (use size, mtime, created, attributes, accessed or none)";
    // The arguments come without the program name. In a group of short options the letters are
    // read in turn: "-nxq" fails at x, and "-nc" ends in an option that finds no argument left for
    // its value. A long option may be shortened while it stays unique: "--del" and "--thr" are,
    // "--f" fits two options. Errors about a value use the long name even when the short one was
    // given.
    const UsageCase cases[] = {
        {{}, "SOURCE and TARGET folders are needed"},
        {{"a"}, "SOURCE and TARGET folders are needed"},
        {{"a", "b", "c"}, "too many arguments: give one SOURCE and one TARGET"},
        {{"-d", "src", ""}, "TARGET is an empty argument (an unset variable?); name a folder"},
        {{"", "dst"}, "SOURCE is an empty argument (an unset variable?); name a folder"},
        {{"-j", "0", "a", "b"}, "--threads takes a whole number from 1 to 10, not '0'"},
        {{"-j", "11", "a", "b"}, "--threads takes a whole number from 1 to 10, not '11'"},
        {{"-j", " 5", "a", "b"}, "--threads takes a whole number from 1 to 10, not ' 5'"},
        {{"-j", "+5", "a", "b"}, "--threads takes a whole number from 1 to 10, not '+5'"},
        {{"--threads=x", "a", "b"}, "--threads takes a whole number from 1 to 10, not 'x'"},
        {{"-c", "size,bogus", "a", "b"}, "--compare: unknown property 'bogus'"},
        {{"-csize,,mtime", "a", "b"}, "--compare 'size,,mtime' has an empty item"},
        {{"--compare=", "a", "b"}, "--compare '' has an empty item"},
        {{"-c", "none,size", "a", "b"},
         "--compare: 'none' cannot be combined with other properties"},
        {{"--compare"}, "option '--compare' needs a value"},
        {{"a", "b", "-nc"}, "option '-c' needs a value"},
        {{"--bogus", "a", "b"}, "unknown option '--bogus'"},
        {{"-nxq", "a", "b"}, "unknown option '-x'"},
        {{"--f=x", "a", "b"}, "option '--f' is ambiguous (--file-filter, --folder-filter)"},
        {{"--delete=yes", "a", "b"}, "option '--delete' takes no value"},
        {{"--task", "", "-n"}, "--task needs a task name"},
        {{"--task", "x", "a", "b"},
         "--task runs a stored task with its own folders and settings; give only --dry-run, "
         "--details, --quiet, --allow-empty-source or --accept-new-host-key with it"},
        {{"--task", "x", "--accept-new-host-key"}, nullptr},
        {{"--list", "a"}, "--list takes no folders and no task"},
        {{"--task", "x", "--dry-run", "-v", "-q"}, nullptr},
        {{"--list"}, nullptr},
        {{"-n", "--", "-odd name", "b"}, nullptr},
        {{"src", "dst", "-nvq"}, nullptr},          // options after the folders, combined
        {{"--del", "--thr=3", "a", "b"}, nullptr},  // unique prefixes
    };
    for (const UsageCase& c : cases) {
        CliOptions options;
        std::string error;
        bool ok = ParseCommandLine(c.args, options, error);
        std::string line;
        for (const auto& a : c.args) line += "'" + a + "' ";
        EXPECT_EQ(ok, c.error == nullptr) << line << "-> " << error;
        // Must come before the next line, as building a std::string from a null pointer is
        // undefined.
        if (!c.error) continue;
        std::string expected = c.error;
        // rfind with position 0 tests whether the text starts with "--compare". The message about
        // combining 'none' starts that way too but has no word list, so it is left out by its
        // "none'".
        if (expected.rfind("--compare", 0) == 0 && expected.find("none'") == std::string::npos) {
            expected += compareWords;
        }
        EXPECT_EQ(error, expected) << line;
    }
}

TEST(CommandLine, CombinedAndLongFormsMeanTheSame) {
    // "-dj4" is the flag -d followed by -j, which takes the rest of the argument as its value;
    // "-csize" works the same way. The second form puts options between the folders, the third
    // ends them with "--".
    const std::vector<std::vector<std::string>> forms = {
        {"-nvq", "-dj4", "-csize", "/s", "/t"},
        {"/s", "--dry-run", "--details", "--quiet", "--delete", "--threads=4", "--compare", "size",
         "/t"},
        {"-n", "-v", "-q", "-d", "-j", "4", "-c", "size", "--", "/s", "/t"},
    };
    for (const auto& args : forms) {
        CliOptions options;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(args, options, error)) << error;
        EXPECT_TRUE(options.dryRun && options.details && options.quiet && options.deleteSurplus);
        EXPECT_EQ(options.threads, 4);
        // Exactly the size bit: a given list replaces the default of size and write time rather
        // than adding to it.
        EXPECT_EQ(options.compare, CMP_SIZE);
        EXPECT_EQ(options.source, "/s");
        EXPECT_EQ(options.target, "/t");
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

    // A fresh object, so the values checked are the defaults and not leftovers of the parse above.
    CliOptions defaults;
    ASSERT_TRUE(ParseCommandLine({"/s", "/t"}, defaults, error));
    EXPECT_EQ(defaults.compare, CMP_SIZE | CMP_WRITE_TIME);
    EXPECT_EQ(defaults.threads, 1);
    EXPECT_FALSE(defaults.acceptNewHostKey);

    // Remote folders in both spellings are folders like any other.
    CliOptions remote;
    ASSERT_TRUE(ParseCommandLine(
        {"--accept-new-host-key", "backup@nas:/srv/x", "sftp://nas:2222/srv/y"}, remote, error))
        << error;
    EXPECT_TRUE(remote.acceptNewHostKey);
    EXPECT_EQ(remote.source, "backup@nas:/srv/x");
    EXPECT_EQ(remote.target, "sftp://nas:2222/srv/y");
}

TEST(CommandLine, CompareWords) {
    // Starts nonzero, so "none" passes only if the parser really writes 0.
    uint32_t bits = 7;
    std::string error;
    ASSERT_TRUE(ParseCompareList("none", bits, error));
    EXPECT_EQ(bits, 0u);
    ASSERT_TRUE(ParseCompareList("size,mtime,created,attributes,accessed", bits, error));
    EXPECT_EQ(bits,
              CMP_SIZE | CMP_WRITE_TIME | CMP_CREATION_TIME | CMP_ATTRIBUTES | CMP_ACCESS_TIME);
    // "size," and "size,none" begin with a valid word, so a parser that stored bits as it went
    // would leave a partial result behind. "Size" shows that the words are case-sensitive.
    for (const char* bad : {"size,", "size,none", "", "Size"}) {
        bits = 7;
        EXPECT_FALSE(ParseCompareList(bad, bits, error)) << bad;
        EXPECT_EQ(bits, 7u) << "left as it was";
    }
}

// A line is coloured and cut on a terminal as the log window shows it: a record of the store's
// log by its level word, a malformed prefix still cut off.
TEST(Console, LinesAreColouredAsTheWindowShowsThem) {
    // A valid RGB prefix is removed and becomes a terminal colour that is reset before the line
    // feed. Black gets no colour codes. 256 is beyond the range of a colour part, so that prefix
    // is dropped without a colour, while a level word stays in the text.
    const std::pair<const char*, const char*> cases[] = {
        {"RGB(255,0,0)复制失败", "\033[31m复制失败\033[0m\n"},
        {"RGB(#0000FF)路径:/a", "\033[94m路径:/a\033[0m\n"},
        {"RGB(0,0,0)[T]  开始分析....", "[T]  开始分析....\n"},
        {"RGB(128,128,128)同步属性,", "\033[90m同步属性,\033[0m\n"},
        {"level:错误 数据库", "\033[35mlevel:错误 数据库\033[0m\n"},
        {"RGB(256,0,0)x", "x\n"},
        {"no prefix", "no prefix\n"},
    };
    for (const auto& [line, printed] : cases) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        {
            // The inner block ends the Console before the stream it writes to is closed.
            Console console(out, true, out, false);
            console.PrintLogLine(line);
        }
        // open_memstream guarantees buffer and size only after a flush or close, so the comparison
        // has to wait for this.
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, size), printed) << line;
        // The buffer belongs to the caller, and fclose does not free it.
        std::free(buffer);
    }
}

TEST(Console, SizesAndProgressAsThePanelShowsThem) {
    // The unit changes only above 1024, not at it, and the division drops the remainder: 1025
    // bytes show as 1KB, and 1048576 as 1024KB rather than 1MB.
    EXPECT_EQ(FormatSize(1024), "1024B");
    EXPECT_EQ(FormatSize(1025), "1KB");
    EXPECT_EQ(FormatSize(1048576), "1024KB");
    EXPECT_EQ(FormatSize(1048577), "1MB");
    // 50 MiB of 100 MiB in 10 s: 5.00 MiB/s and 10 s left.
    EXPECT_EQ(FormatProgress(50u << 20, 100u << 20, 50u << 20, 10000),
              "50MB/100MB  50%  5.00MB/秒  剩余 0:00:10");
    // A zero total and zero time must not divide by zero; the remaining time is then left out.
    EXPECT_EQ(FormatProgress(0, 0, 0, 0), "0B/0B  0%  0.00MB/秒");
}

// A sparse file's hole comes as one message of gigabytes: the progress line stays right for
// counts beyond 2^31 and 2^32 bytes, and a count past the total never wraps the percent.
TEST(Console, ProgressBeyondThirtyTwoBits) {
    // Typed as 64 bits so that products such as 3 * GiB, which is 3221225472, do not overflow an
    // int.
    constexpr uint64_t GiB = uint64_t{1} << 30;
    struct Case {
        uint64_t done, total;
        const char* shown;
    };
    // Percentages round down: 5 of 6 GiB is 83.3 and shows 83, and a total only 4096 bytes larger
    // than the count stays at 99 though both sizes read 3072MB. Counts above the total are held at
    // 100. For the count near UINT64_MAX, multiplying by 100 before dividing would overflow even
    // 64 bits.
    const Case cases[] = {
        {3 * GiB, 4 * GiB, "3072MB/4096MB  75%"},
        {5 * GiB, 6 * GiB, "5120MB/6144MB  83%"},
        {3 * GiB, 3 * GiB + 4096, "3072MB/3072MB  99%"},
        {6 * GiB, 3 * GiB, "6144MB/3072MB  100%"},
        {UINT64_MAX - GiB, 3 * GiB, "17592186043391MB/3072MB  100%"},
        {0, 5 * GiB, "0B/5120MB  0%"},
    };
    for (const Case& c : cases) {
        const std::string line = FormatProgress(c.done, c.total, 0, 0);
        // With no bytes and no time given the rate is 0.00, so its text marks where the sizes and
        // the percentage end.
        EXPECT_EQ(line.substr(0, line.find("  0.00MB/秒")), c.shown);
    }
}

}  // namespace
