// twinfold-sync end to end: a separate process on real temporary trees.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/run_program.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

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

    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    WriteFileText(temp.Path("file"), "not a folder");
    for (const char* mode : {"-n", "-q"}) {  // a dry run refuses what a real run cannot make
        SCOPED_TRACE(mode);
        ProgramResult root = Run({mode, temp.Path("src"), temp.Path("file/dst")});
        EXPECT_EQ(root.status, 2);
        EXPECT_TRUE(Contains(
            root.err, "生成目标路径失败: " + temp.Path("file/dst") + "\n原因:Not a directory\n"))
            << root.err;
    }
    // A name in a message never sends its control characters raw.
    ProgramResult odd = Run({"-n", temp.Path("src"), temp.Path("file/d\x1b[2Jst")});
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(Contains(odd.err, temp.Path("file/d\\x1B[2Jst"))) << odd.err;
    EXPECT_FALSE(Contains(odd.err, "\x1b")) << odd.err;
    EXPECT_EQ(ReadFileText(temp.Path("file")), "not a folder");
}

TEST_F(CliRun, HelpTellsWhatFiltersDoAndEveryExitStatus) {
    ProgramResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* piece :
         {"--dry-run", "leave out files whose names match", "A-Z match a-z",
          "leave out folders (and all they hold)", "  0      everything was done", "  1      ",
          "  2      bad usage", "SOURCE missing or not a folder",
          "a task database that cannot be opened", "an unknown or ambiguous task name",
          "a stored task with a\n         relative folder", "128+N  stopped by signal N"}) {
        EXPECT_TRUE(Contains(help.out, piece)) << piece;
    }
}

// An unset variable in a script ("$DST") must never stand for the current folder.
TEST_F(CliRun, AnEmptyFolderArgumentIsAUsageErrorAndTouchesNothing) {
    BuildTree(temp.Path("src"), {Folder("sub")});
    WriteFileText(temp.Path("keep.txt"), "precious");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d", "src", ""}, {"-d", "", "src"}, {"-d", "", ""}}) {
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "is an empty argument (an unset variable?)")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadFileText(temp.Path("keep.txt")), "precious");
    EXPECT_TRUE(PathExists(temp.Path("src/sub")));
    EXPECT_FALSE(PathExists(data.Path() + "/log")) << "not even a log was started";
}

TEST_F(CliRun, AMissingSourceExitsWithTwoAndCreatesNothing) {
    BuildTree(temp.Path("world"), {File("dst/keep.txt", "precious"), File("a-file", "f")});
    const std::string before = DescribeTree(temp.Path("world"), {true, true, true});
    struct Case {
        std::string source;
        std::string target;
        const char* told;
    };
    const Case cases[] = {
        {"world/gone", "world/dst", "does not exist"},
        {"world/gone", "world/new/dst", "does not exist"},
        {"world/a-file", "world/dst", "is not a folder"},
        {"world/a-file/sub", "world/dst", "cannot be reached (Not a directory)"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"-q", "-n"}) {
            SCOPED_TRACE(c.source + " " + mode);
            ProgramResult r = Run({mode, "-d", "--allow-empty-source", c.source, c.target});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "twinfold-sync: SOURCE '" + temp.Path(c.source) + "' " + c.told +
                                 "; nothing was done\n");
            EXPECT_EQ(DescribeTree(temp.Path("world"), {true, true, true}), before);
        }
    }
}

// Nothing at all is created, changed or removed, the target root included: a missing target is
// all "to be created".
TEST_F(CliRun, ADryRunChangesNothing) {
    BuildTree(temp.Path("world"),
              {File("src/a.txt", "new a").Mtime(1700000000), File("src/sub/b.txt", "b"),
               Folder("src/empty"), Link("src/link", "a.txt"), File("dst/a.txt", "old").Mode(0600),
               File("dst/surplus/x.txt", "x")});
    const std::string before = DescribeTree(temp.Path("world"), {true, true, true});
    struct Case {
        std::string target;
        size_t planned;
    };
    // src: a.txt, link, sub, sub/b.txt, empty; dst: a.txt to replace, surplus to delete.
    for (const Case& c :
         {Case{"world/dst", 6}, Case{"world/missing", 5}, Case{"world/new/deeper/dst", 5}}) {
        SCOPED_TRACE(c.target);
        ProgramResult r = Run({"-n", "-d", "-v", "world/src", c.target});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "共有" + std::to_string(c.planned) + "个目录或文件需要同步"))
            << r.out;
        EXPECT_FALSE(Contains(r.out, "无法读取目录")) << r.out;
        EXPECT_EQ(DescribeTree(temp.Path("world"), {true, true, true}), before);
    }
}

// Combined short options, options after the folders, "--opt=value" and unique prefixes.
TEST_F(CliRun, CombinedOptionsWorkAsTheirLongForms) {
    BuildTree(temp.Path("src"), {File("a.txt", "a"), File("sub/b.txt", "b")});
    BuildTree(temp.Path("dst"), {File("surplus.txt", "s")});
    ProgramResult plan = Run({"src", "dst", "-nvd", "--comp=size"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(
        Contains(plan.out, "/dst/surplus.txt  比较结果:文件不存在,  需要执行操作:删除文件,"))
        << plan.out;
    EXPECT_TRUE(PathExists(temp.Path("dst/surplus.txt")));

    ProgramResult run = Run({"-qdj4", "--", "src", "dst"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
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

// An item under a name of the copies' temporary form is named and skipped, and the run says
// that it did not do everything; the rest is synchronised.
TEST_F(CliRun, AnItemNamedLikeATemporaryFileIsNamedAndTheRunExitsOne) {
    BuildTree(temp.Path("src"), {File("a.txt", "a"), File(".twinfold-tmp-AAAAAAAAAAAA", "mine")});
    ProgramResult r = Run({"-q", temp.Path("src"), temp.Path("dst")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "名称与复制临时文件的格式相同,已跳过:" + temp.Path("src") +
                                    "/.twinfold-tmp-AAAAAAAAAAAA"))
        << r.out;
    EXPECT_EQ(ReadFileText(temp.Path("dst/a.txt")), "a");
}

TEST_F(CliRun, DeletionsAgainstAnEmptySourceAreRefusedUnlessAllowed) {
    BuildTree(temp.Path("src"), {});
    BuildTree(temp.Path("dst"), {File("keep.txt", "precious"), File("dir/more.txt", "m")});
    ProgramResult refused = Run({"-d", "-q", temp.Path("src"), temp.Path("dst")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.out, "已拒绝执行2个删除操作")) << refused.out;
    EXPECT_EQ(ReadFileText(temp.Path("dst/keep.txt")), "precious");
    EXPECT_TRUE(PathExists(temp.Path("dst/dir/more.txt")));

    ProgramResult allowed =
        Run({"-d", "-q", "--allow-empty-source", temp.Path("src"), temp.Path("dst")});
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

// Creates a file of that many bytes (a pattern that no file system stores as holes).
void WriteLargeFile(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 23);
    for (size_t written = 0; written < bytes; written += chunk.size()) out << chunk;
}

// The names of copy leftovers directly in folder.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".twinfold-tmp-", 0) == 0) names.push_back(name);
    }
    return names;
}

// Ctrl-C at a terminal (and SIGTERM, SIGHUP) while a large file is being replaced: the copy
// stops between chunks, the old file stays whole, its temporary file goes, and the status tells
// the signal.
TEST_F(CliRun, SigintDuringALargeReplacementLeavesTheOldFileAndNoTemporary) {
    BuildTree(temp.Path("src"), {});
    WriteLargeFile(temp.Path("src/big.bin"), size_t{256} << 20);
    BuildTree(temp.Path("dst"), {File("big.bin", "the old content")});
    const std::string syncLog = data.Path() + "/log/twinfold-sync_0sync.log";
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"},
                                       std::pair{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        RunningProgram run({"-q", "src", "dst"}, temp.Path());
        // Wait for the replacement to be under way: its temporary file is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Leftovers(temp.Path("dst")).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // Frozen while the signal is sent, so that the copy is still in progress when it arrives.
        ASSERT_EQ(kill(run.Pid(), SIGSTOP), 0);
        ASSERT_FALSE(Leftovers(temp.Path("dst")).empty()) << "the copy had not started or was done";
        ASSERT_EQ(kill(run.Pid(), signal), 0);
        ASSERT_EQ(kill(run.Pid(), SIGCONT), 0);
        ProgramResult r = run.Finish();
        EXPECT_FALSE(r.killed) << "stopped cleanly, not killed";
        EXPECT_EQ(r.status, 128 + signal) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, std::string("stopped by ") + name)) << r.err;
        EXPECT_EQ(ReadFileText(temp.Path("dst/big.bin")), "the old content");
        EXPECT_EQ(Leftovers(temp.Path("dst")), std::vector<std::string>{});
        std::string log = ReadFileText(syncLog);
        EXPECT_TRUE(Contains(log, std::string("收到") + name + ",已中止")) << log;
        EXPECT_FALSE(Contains(log, "文件同步已全部完成")) << log;
    }
}

}  // namespace

// --versions relative to the current folder: each run that deletes moves the file into a run
// folder of its own, and --keep-versions 1 leaves only the latest run folder.
TEST_F(CliRun, VersionsKeepDeletedFilesInRunFoldersPrunedToTheCount) {
    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    std::vector<std::string> runs;
    for (const char* surplus : {"first.txt", "second.txt"}) {
        BuildTree(temp.Path("dst"), {File(surplus, surplus)});
        ProgramResult r =
            Run({"-d", "-q", "--versions", "v", "--keep-versions", "1", "src", "dst"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(PathExists(temp.Path("dst/") + surplus));
        EXPECT_TRUE(Contains(r.out, "1个被删除或被替换的文件已移入:" + temp.Path("v/"))) << r.out;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path("v"))) {
            if (std::find(runs.begin(), runs.end(), entry.path().string()) == runs.end())
                runs.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(PathExists(runs[0]));
    EXPECT_EQ(ReadFileText(runs[1] + "/second.txt"), "second.txt");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--keep-versions", "100001", "src", "dst"},
          {"--keep-versions", "-1", "src", "dst"},
          {"--versions", "", "src", "dst"},
          {"--versions", "src/v", "src", "dst"}}) {
        EXPECT_EQ(Run(args).status, 2) << args[0] << " " << args[1];
    }
    EXPECT_FALSE(PathExists(temp.Path("src/v")));
}
