// twinfold-sync end to end: a separate process on real temporary trees.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/run_program.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CliRun : public ProgramTest {};

TEST_F(CliRun, DryRunPrintsThePlanInListOrderWithoutColourPrefixes) {
    BuildTree(temp.Path("src"), {File("b.txt", "bb"), File("a.txt", "a"), File("sub/c.txt", "c")});
    BuildTree(temp.Path("dst"), {File("old.txt", "x")});
    ProgramResult r = Run({"--dry-run", "--details", "-d", temp.Path("src"), temp.Path("dst")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dst = temp.Path("dst");
    std::vector<std::string> expected = {
        "路径:" + dst + "/a.txt  比较结果:文件不存在,  需要执行操作:同步文件,",
        "路径:" + dst + "/b.txt  比较结果:文件不存在,  需要执行操作:同步文件,",
        "路径:" + dst + "/old.txt  比较结果:文件不存在,  需要执行操作:删除文件,",
        "路径:" + dst + "/sub  比较结果:文件不存在,  需要执行操作:创建文件夹,",
        "路径:" + dst + "/sub/c.txt  比较结果:文件不存在,  需要执行操作:同步文件,",
    };
    std::vector<std::string> details;
    for (const std::string& line : Lines(r.out)) {
        if (line.rfind("路径:", 0) == 0) details.push_back(line);
        EXPECT_EQ(line.find("RGB("), std::string::npos) << line;
    }
    EXPECT_EQ(details, expected);
    EXPECT_TRUE(Contains(r.out, "共有5个目录或文件需要同步")) << r.out;
    EXPECT_FALSE(PathExists(temp.Path("dst/a.txt"))) << "a dry run changes nothing";
    // The log file keeps the lines exactly as built, colour prefix included.
    std::string log = ReadFileText(data.Path() + "/log/twinfold-sync_0diff.log");
    EXPECT_TRUE(Contains(log, "RGB(0,0,255)路径:" + dst + "/a.txt")) << log;
}

TEST_F(CliRun, UsageErrorsAndUnmakeableRootsExitWithTwo) {
    ProgramResult usage = Run({"only-one"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(Contains(usage.err, "SOURCE and TARGET")) << usage.err;

    WriteFileText(temp.Path("file"), "not a folder");
    ProgramResult root = Run({"-n", temp.Path("src"), temp.Path("file/dst")});
    EXPECT_EQ(root.status, 2);
    EXPECT_TRUE(Contains(root.err, "生成目标路径失败")) << root.err;
    EXPECT_TRUE(Contains(root.err, temp.Path("file/dst"))) << root.err;

    ProgramResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "--dry-run"));
}

TEST_F(CliRun, SynchronisesAndAReRunPlansNothing) {
    BuildTree(temp.Path("src"), {File("a.txt", "alpha").Mtime(1600000000),
                                 File("deep/er/b.bin", std::string(200000, 'b')).Mode(0600),
                                 Link("deep/link", "../a.txt"), Folder("empty")});
    BuildTree(temp.Path("dst"), {File("surplus/x", "x")});
    ProgramResult first = Run({"-d", "-j", "4", "-q", temp.Path("src"), temp.Path("dst")});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
    EXPECT_TRUE(Contains(first.out, "文件同步已全部完成,总耗时:")) << first.out;

    ProgramResult again = Run({"-n", "-d", temp.Path("src"), temp.Path("dst")});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(Contains(again.out, "共有0个目录或文件需要同步")) << again.out;
}

TEST_F(CliRun, DeletionsAgainstAMissingSourceAreRefusedUnlessAllowed) {
    BuildTree(temp.Path("dst"), {File("keep.txt", "precious"), File("dir/more.txt", "m")});
    ProgramResult refused = Run({"-d", "-q", temp.Path("gone"), temp.Path("dst")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.out, "已拒绝执行2个删除操作")) << refused.out;
    EXPECT_EQ(ReadFileText(temp.Path("dst/keep.txt")), "precious");
    EXPECT_TRUE(PathExists(temp.Path("dst/dir/more.txt")));

    ProgramResult allowed =
        Run({"-d", "-q", "--allow-empty-source", temp.Path("gone"), temp.Path("dst")});
    EXPECT_EQ(allowed.status, 0) << allowed.out;
    EXPECT_FALSE(PathExists(temp.Path("dst/keep.txt")));
    EXPECT_FALSE(PathExists(temp.Path("dst/dir")));
}

// The source inside the target: with -d the source would be deleted as surplus before its files
// were copied. The run is refused before anything is touched.
TEST_F(CliRun, OverlappingFoldersAreRefusedWithTwoAndNothingChanges) {
    BuildTree(temp.Path("d"), {File("src/a.txt", "precious"), File("other.txt", "o")});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d", "d/src", "d"}, {"-d", "d", "d/src/backup"}}) {
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        const std::string text =
            "源目录与目标目录相同或互相包含,已拒绝分析。源目录:" + temp.Path(args[1]) +
            "  目标目录:" + temp.Path(args[2]);
        EXPECT_TRUE(Contains(r.err, text)) << r.err;
        EXPECT_TRUE(Contains(r.out, text)) << "the analysis log's red line: " << r.out;
    }
    EXPECT_EQ(ReadFileText(temp.Path("d/src/a.txt")), "precious");
    EXPECT_EQ(ReadFileText(temp.Path("d/other.txt")), "o");
    EXPECT_FALSE(PathExists(temp.Path("d/src/backup")));
}

// What tab completion types: folders with a trailing '/'.
TEST_F(CliRun, FoldersWithATrailingSlashAreSynchronised) {
    BuildTree(temp.Path("src"), {File("a.txt", "a"), File("sub/b.txt", "b")});
    ProgramResult r = Run({"-q", "src/", "dst/"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
    ProgramResult again = Run({"-n", "-v", "src//", temp.Path("dst") + "/"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Contains(again.out, "共有0个目录或文件需要同步")) << again.out;
}

}  // namespace
