// What a person at a terminal sees of a run: the order of the two logs, colours and escaped names
// on a terminal, the system's reason for a failed copy on standard error, and names that cannot
// forge a record, on standard output or in the log files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "cli/console_log.h"
#include "tests/cli/run_program.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/tree_fixture.h"

namespace {

// The lines of a log file as standard output shows them (no colour prefix).
std::vector<std::string> PrintedLines(const std::string& logFile) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(ReadFileText(logFile))) {
        lines.push_back(ShowLine(line).text);
    }
    return lines;
}

class CliConsole : public ProgramTest {};

// The analysis writes its count and detail lines after the sync has started; the output still
// reads as the two log files do.
TEST_F(CliConsole, TheAnalysisLogIsPrintedWholeBeforeTheSync) {
    std::vector<TreeEntry> tree;
    for (int i = 0; i < 300; ++i)
        tree.push_back(File("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "x"));
    BuildTree(temp.Path("src"), tree);
    ProgramResult r = Run({"-v", "-q", "-j", "4", "src", "dst"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = PrintedLines(data.Path() + "/log/twinfold-sync_0diff.log");
    ASSERT_GT(expected.size(), 300u);
    for (const std::string& line : PrintedLines(data.Path() + "/log/twinfold-sync_0sync.log")) {
        expected.push_back(line);
    }
    EXPECT_EQ(Lines(r.out), expected);
}

TEST_F(CliConsole, OnATerminalNamesAreEscapedAndColoursComeFromThePalette) {
    const std::string evil = "evil\x1b]0;owned\x07\nname\x1b[2J.txt";
    BuildTree(temp.Path("src"), {File(evil, "x")});
    ProgramResult r = Run({"-n", "-v", "src", "dst"}, {.terminal = true});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "/dst/evil\\x1B]0;owned\\x07\\nname\\x1B[2J.txt  比较结果:"))
        << r.out;
    EXPECT_FALSE(Contains(r.out, "\x1b]"))
        << "no raw escape sequence of a name reaches the terminal";
    EXPECT_FALSE(Contains(r.out, "\x1b[2J"));
    EXPECT_FALSE(Contains(r.out, "\x07"));
    // The plan's blue line in the terminal's bright blue, readable on dark backgrounds too.
    EXPECT_TRUE(Contains(r.out, "\x1b[94m路径:" + temp.Path("dst") + "/evil")) << r.out;
    EXPECT_FALSE(Contains(r.out, "\x1b[38;2;")) << "no fixed colours";
}

TEST(ConsolePalette, LogColoursBecomePaletteColours) {
    struct Case {
        int r, g, b, code;
    } cases[] = {
        {0, 0, 0, 0},      {255, 0, 0, 31},     {0, 255, 0, 32}, {0, 0, 255, 94},
        {255, 0, 128, 35}, {128, 128, 128, 90}, {0, 0, 100, 94}, {255, 255, 0, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaletteColour(c.r, c.g, c.b), c.code) << c.r << "," << c.g << "," << c.b;
    }
}

// A copy that fails as a user who may not write the target: the reason of copyfile.log is on
// standard error, one line for each red line.
TEST_F(CliConsole, AFailedCopyTellsTheSystemsReasonOnStandardError) {
    BuildTree(temp.Path("src"), {File("a.txt", "a"), File("b.txt", "b")});
    BuildTree(temp.Path("dst"), {});
    ASSERT_EQ(chmod(temp.Path("dst").c_str(), 0755), 0);
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);  // the other user's logs go there
    ProgramResult r = Run({"-q", "src", "dst"}, {.asOtherUser = true});
    if (r.skipped) GTEST_SKIP() << "cannot run as uid 65534 (not root?)";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> reasons;
    for (const std::string& line : Lines(r.err)) {
        if (line.rfind("twinfold-sync: ", 0) == 0) reasons.push_back(line);
    }
    ASSERT_EQ(reasons.size(), 2u) << r.err;
    for (const char* name : {"a.txt", "b.txt"}) {
        const std::string target = temp.Path("dst") + "/" + name;
        EXPECT_TRUE(Contains(r.out, "路径:" + target + "  执行操作:同步文件,  失败")) << r.out;
        bool told = false;
        for (const std::string& reason : reasons) {
            told = told || (Contains(reason, target) && Contains(reason, "原因:Permission denied"));
        }
        EXPECT_TRUE(told) << r.err;
    }
    EXPECT_TRUE(
        Contains(ReadFileText(data.Path() + "/log/copyfile.log"), "原因:Permission denied"));
}

// A deletion that fails as a user who may not write the target's folders: its red line ends with
// the system's reason, in the log file too, and standard error tells it, one line for each; for
// a folder, the item inside that kept it.
TEST_F(CliConsole, AFailedDeletionTellsTheSystemsReasonOnStandardError) {
    BuildTree(temp.Path("src"), {File("a.txt", "a").Mtime(1'600'000'000), Folder("keep")});
    BuildTree(temp.Path("dst"), {File("a.txt", "a").Mtime(1'600'000'000), File("old.txt", "o"),
                                 File("keep/gone/f.txt", "f"), Folder("keep").Mode(0777)});
    ASSERT_EQ(chmod(temp.Path("dst").c_str(), 0755), 0);
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);  // the other user's logs go there
    ProgramResult r = Run({"-q", "-d", "src", "dst"}, {.asOtherUser = true});
    if (r.skipped) GTEST_SKIP() << "cannot run as uid 65534 (not root?)";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string dst = temp.Path("dst");
    const std::string lines[] = {
        "路径:" + dst + "/old.txt  执行操作:删除文件,  失败  原因:Permission denied",
        "路径:" + dst + "/keep/gone  执行操作:删除文件夹,  失败  原因:" + dst +
            "/keep/gone/f.txt Permission denied",
    };
    const std::string syncLog = ReadFileText(data.Path() + "/log/twinfold-sync_0sync.log");
    for (const std::string& line : lines) {
        EXPECT_TRUE(Contains(r.out, line)) << r.out;
        EXPECT_TRUE(Contains(r.err, "twinfold-sync: " + line + "\n")) << r.err;
        EXPECT_TRUE(Contains(syncLog, line)) << syncLog;
    }
    EXPECT_TRUE(PathExists(dst + "/old.txt"));
}

// The source bind-mounted inside the target and a run that deletes: the source keeps everything,
// the red line names the mount point, on standard output and standard error, and the run fails.
TEST_F(CliConsole, ADeletionStopsAtAMountPointAndTheRunFails) {
    BuildTree(temp.Path("src"), {File("a.txt", "a"), File("sub/b.txt", "b")});
    BuildTree(temp.Path("dst"), {Folder("inner")});
    const std::string src = temp.Path("src");
    const std::string inner = temp.Path("dst/inner");
    const std::string before = DescribeTree(src);
    ProgramResult r;
    const int code = RunInFileSystem(FileSystem::Bind(src), inner, [&] {
        const ProgramResult inside = Run({"-q", "-d", "src", "dst"});
        // Back to the test's own process through files: the child's memory goes with it.
        WriteFileText(temp.Path("run.out"), inside.out);
        WriteFileText(temp.Path("run.err"), inside.err);
        return inside.status;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot bind-mount here";
    r.out = ReadFileText(temp.Path("run.out"));
    r.err = ReadFileText(temp.Path("run.err"));
    EXPECT_EQ(code, 1) << r.out << r.err;
    const std::string line = "路径:" + inner +
                             "  执行操作:删除文件夹,  失败  原因:删除不跨越挂载点:" + inner +
                             " 是挂载点";
    EXPECT_TRUE(Contains(r.out, line)) << r.out;
    EXPECT_TRUE(Contains(r.err, "twinfold-sync: " + line)) << r.err;
    EXPECT_EQ(DescribeTree(src), before);
    EXPECT_EQ(ReadFileText(temp.Path("dst/a.txt")), "a");
}

// A line feed in a name is written escaped wherever its records go, so a crafted name holding a
// completion line splits no record: with plain names and with crafted ones, each log file and
// standard output have the same number of lines, and the forged text never starts one. The run
// is made as a user who may not write one target folder, so copyfile.log has a record of a
// crafted name too.
TEST_F(CliConsole, ANameWithALineFeedCannotForgeARecord) {
    const std::string forgedTime = "[2024-01-01 00:00:00-000]  文件同步已全部完成";
    const std::string crafted = "a\nRGB(0,0,0)" + forgedTime + ",总耗时:0秒...\nb.txt";
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);  // the other user's logs go there
    const char* const logs[] = {"twinfold-sync_0diff.log", "twinfold-sync_0sync.log",
                                "copyfile.log"};
    // Lines per log file and of standard output after a run over two files of that name.
    const auto run = [&](const std::string& name, const std::string& folder) {
        BuildTree(temp.Path(folder + "/src"), {File(name, "x"), File("locked/" + name, "y")});
        BuildTree(temp.Path(folder + "/dst"), {Folder("locked")});
        EXPECT_EQ(chmod(temp.Path(folder + "/dst").c_str(), 0777), 0);
        EXPECT_EQ(chmod(temp.Path(folder + "/dst/locked").c_str(), 0755), 0);
        ProgramResult r =
            Run({"-v", "-q", folder + "/src", folder + "/dst"}, {.asOtherUser = true});
        std::map<std::string, std::vector<std::string>> lines;
        if (r.skipped) return lines;
        EXPECT_EQ(r.status, 1) << "the copy into the locked folder fails\n" << r.out << r.err;
        for (const char* log : logs) lines[log] = Lines(ReadFileText(data.Path() + "/log/" + log));
        lines["standard output"] = Lines(r.out);
        return lines;
    };
    const auto plain = run("a.txt", "plain");
    if (plain.empty()) GTEST_SKIP() << "cannot run as uid 65534 (not root?)";
    const auto forged = run(crafted, "forged");
    ASSERT_EQ(forged.size(), plain.size());
    for (const auto& [output, lines] : forged) {
        SCOPED_TRACE(output);
        EXPECT_EQ(lines.size(), plain.at(output).size());
        bool named = false;
        for (const std::string& line : lines) {
            const std::string text = ShowLine(line).text;
            EXPECT_NE(text.rfind(forgedTime, 0), 0u) << line;
            named = named || Contains(line, "/a\\nRGB(0,0,0)" + forgedTime);
        }
        EXPECT_TRUE(named) << "the escaped name is in it";
    }
}

}  // namespace
