// The sync executor on hand-made operation lists: its lines and messages, list order, failures,
// the incomplete list, folders that dependent records wait for, and teardown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <thread>

#include "engine/copy_file.h"
#include "engine/sync_executor.h"
#include "platform/system_error.h"
#include "tests/engine/copy_test_support.h"
#include "tests/engine/sync_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

class ExecutorTest : public testing::Test {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }

    void Add(uint32_t operation, const std::string& source, const std::string& target) {
        list->push_back(
            MakeRecord(operation, source.empty() ? "" : temp.Path(source), temp.Path(target)));
    }
    bool Start(SyncExecutor& executor, int threads, MessageTargetPtr target = nullptr) {
        return executor.StartSync(list, threads, target ? target : window.Target(), log.Name(),
                                  complete, details, {}, {});
    }
    std::vector<std::string> Lines() { return Normalise(log.Window().Lines()); }
    std::string Success(const std::string& target, const char* text) {
        return "RGB(0,0,255)线程:<id> 路径:" + temp.Path(target) + " 执行操作:" + text + "  成功";
    }
    std::string Failure(const std::string& target, const char* text, const std::string& reason) {
        return "RGB(255,0,0)线程:<id>  路径:" + temp.Path(target) + "  执行操作:" + text +
               "  失败  原因:" + reason;
    }

    TempDataFolder data;
    TempFolder temp;
    HeldSyncLog log;
    MessageRecorder window;
    std::shared_ptr<OperationList> list = std::make_shared<OperationList>();
    SharedFlag complete = MakeFlag(1);
    SharedFlag details = MakeFlag(0);
};

TEST_F(ExecutorTest, AnEmptyListWritesTheStartExitAndCompletionLines) {
    SyncExecutor executor;
    bool runningInHandler = false;
    bool restartedInHandler = true;
    window.OnMessage(WM_SYNC_DONE, [&](const RecordedMessage&) {
        runningInHandler = executor.Running();
        restartedInHandler = Start(executor, 1);
        return 0;
    });
    ASSERT_TRUE(Start(executor, 3));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(window.Sequence(), (std::vector<uint32_t>{WM_SYNC_START, WM_SYNC_DONE}));
    EXPECT_TRUE(runningInHandler);
    EXPECT_FALSE(restartedInHandler);

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], SYNC_OPENING);
    EXPECT_EQ(lines[1], SYNC_STARTING);
    EXPECT_EQ(CountLines(lines, WORKER_START), 3u);
    EXPECT_EQ(CountLines(lines, WORKER_EXIT), 3u);
    EXPECT_EQ(lines[8], SYNC_COMPLETE);
    EXPECT_EQ(lines[9], SYNC_OPENING);
    EXPECT_EQ(log.Window().Clears(), 1);

    ASSERT_TRUE(executor.WaitUntilIdle(std::chrono::seconds(60)));
    EXPECT_FALSE(executor.Running());
    EXPECT_TRUE(Start(executor, 1));  // idle again: a new sync is accepted
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE, 2));
}

TEST_F(ExecutorTest, WorkersWaitForAnIncompleteListAndLeaveOnceItIsComplete) {
    BuildTree(temp.Path(), {Folder("src/new"), Folder("dst")});
    Add(OP_CREATE_FOLDER, "src/new", "dst/new");
    complete->store(0);
    details->store(1);
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 2));
    const std::string done = Success("dst/new", "创建文件夹,");
    ASSERT_TRUE(
        log.Window().WaitForLine([&](const std::string& l) { return Normalise(l) == done; }));
    window.Loop().ProcessPending();
    EXPECT_EQ(window.Count(WM_SYNC_DONE), 0u);
    EXPECT_TRUE(executor.Running());
    EXPECT_EQ(CountLines(Lines(), WORKER_EXIT), 0u);

    complete->store(1);
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(CountLines(Lines(), WORKER_EXIT), 2u);
    EXPECT_EQ(States(*list), std::vector<uint32_t>{OPSTATE_DONE});
}

TEST_F(ExecutorTest, OneWorkerExecutesEveryKindInListOrder) {
    BuildTree(temp.Path(), {Folder("src/d"), File("src/d/a", "abc"), File("src/b", "bb"),
                            File("src/attr", "s").Mode(0444),
                            File("src/times", "t").MtimeNs(1'600'000'000'000'000'100),
                            File("dst/old", "o"), File("dst/oldfolder/x", "x").Mode(0444),
                            File("dst/attr", "s"), File("dst/times", "t")});
    Add(OP_CREATE_FOLDER, "src/d", "dst/d");
    Add(OP_SYNC_FILE, "src/d/a", "dst/d/a");
    Add(OP_SYNC_FILE, "src/b", "dst/b");
    Add(OP_DELETE_FILE, "", "dst/old");
    Add(OP_DELETE_FOLDER, "", "dst/oldfolder");
    Add(OP_SYNC_ATTRIBUTES, "src/attr", "dst/attr");
    Add(OP_SYNC_TIME, "src/times", "dst/times");
    details->store(1);
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 1));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));

    // A copy's line comes once it is published, after a flush has put its data on disk: the
    // copies keep their order among themselves, the other records' lines theirs.
    std::vector<std::string> copies, others;
    for (const std::string& line : Lines()) {
        (line.find("同步文件,") != std::string::npos ? copies : others).push_back(line);
    }
    EXPECT_EQ(copies, (std::vector<std::string>{Success("dst/d/a", "同步文件,"),
                                                Success("dst/b", "同步文件,")}));
    EXPECT_EQ(others,
              (std::vector<std::string>{
                  SYNC_OPENING, SYNC_STARTING, WORKER_START, Success("dst/d", "创建文件夹,"),
                  Success("dst/old", "删除文件,"), Success("dst/oldfolder", "删除文件夹,"),
                  Success("dst/attr", "同步属性,"), Success("dst/times", "同步时间,"), WORKER_EXIT,
                  SYNC_COMPLETE, SYNC_OPENING}));
    const std::vector<std::string> lines = Lines();
    EXPECT_LT(std::find(lines.begin(), lines.end(), Success("dst/b", "同步文件,")),
              std::find(lines.begin(), lines.end(), WORKER_EXIT));
    EXPECT_EQ(ReadFileText(temp.Path("dst/d/a")), "abc");
    EXPECT_FALSE(PathExists(temp.Path("dst/old")));
    EXPECT_FALSE(PathExists(temp.Path("dst/oldfolder")));
    EXPECT_EQ(ModeOf(temp.Path("dst/attr")), 0444);
    EXPECT_EQ(MtimeNsOf(temp.Path("dst/times")), 1'600'000'000'000'000'100);
    EXPECT_EQ(window.Count(WM_COPY_PROGRESS), 2u);
    EXPECT_EQ(States(*list), std::vector<uint32_t>(7, OPSTATE_DONE));
}

// Each red line ends with the system's reason, which the record keeps too.
TEST_F(ExecutorTest, FailedRecordsGiveRedLinesWithTheirReasonsAndTheSyncStillCompletes) {
    BuildTree(temp.Path(), {Folder("src/d"), File("src/b", "b"), File("dst/file", "f"),
                            Folder("dst/folder"), Link("dst/link", "folder")});
    struct Case {
        uint32_t operation;
        const char* source;
        const char* target;
        const char* text;
        int error;
    };
    const Case cases[] = {
        {OP_DELETE_FILE, "", "dst/missing", "删除文件,", ENOENT},
        {OP_DELETE_FILE, "", "dst/folder", "删除文件,", EISDIR},
        {OP_DELETE_FOLDER, "", "dst/missing-folder", "删除文件夹,", ENOENT},
        {OP_DELETE_FOLDER, "", "dst/file", "删除文件夹,", ENOTDIR},
        {OP_DELETE_FOLDER, "", "dst/link", "删除文件夹,", ENOTDIR},
        {OP_CREATE_FOLDER, "src/d", "dst/no-parent/d", "创建文件夹,", ENOENT},
        {OP_CREATE_FOLDER, "src/d", "dst/file", "创建文件夹,", EEXIST},
        {OP_SYNC_FILE, "src/missing", "dst/x", "同步文件,", ENOENT},
        {OP_SYNC_FILE, "src/d", "dst/y", "同步文件,", EISDIR},
        {OP_SYNC_ATTRIBUTES, "src/b", "dst/missing-a", "同步属性,", ENOENT},
        {OP_SYNC_TIME, "src/b", "dst/missing-t", "同步时间,", ENOENT},
    };
    for (const Case& c : cases) Add(c.operation, c.source, c.target);
    Add(OP_SYNC_FILE, "src/b", "dst/b");  // succeeds; no line without the details flag
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 4));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));

    const size_t failures = std::size(cases);
    std::vector<uint32_t> expected(failures, OPSTATE_FAILED);
    expected.push_back(OPSTATE_DONE);
    EXPECT_EQ(States(*list), expected);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.size(), 2u + 8u + failures + 2u);
    for (size_t i = 0; i < failures; ++i) {
        const Case& c = cases[i];
        const std::string line = Failure(c.target, c.text, SystemErrorText(c.error));
        EXPECT_EQ(CountLines(lines, line), 1u) << line;
        EXPECT_EQ((*list)[i].error, c.error) << c.target;
    }
    EXPECT_EQ((*list)[failures].error, 0);
    EXPECT_EQ(lines[lines.size() - 2], SYNC_COMPLETE);
    EXPECT_EQ(ReadFileText(temp.Path("dst/b")), "b");
    EXPECT_EQ(ReadFileText(temp.Path("dst/file")), "f");
}

// A copy planned for a target that the analysis found missing goes into an unnamed file without
// a look at the target first. What has appeared under the name since is replaced whole when the
// copy is published: a file (whose other link keeps the old content) or a link (itself, not what
// it leads to). A folder there fails the copy and stays as it was.
TEST_F(ExecutorTest, ACopyForAMissingTargetReplacesWhatHasAppearedSince) {
    BuildTree(temp.Path(), {File("src/file", "new file"), File("src/link", "new link"),
                            File("src/folder", "new folder"), File("src/none", "new none"),
                            File("dst/file", "appeared"), Link("dst/link", "../outside"),
                            File("outside", "outside"), File("dst/folder/inner", "inner")});
    ASSERT_EQ(link(temp.Path("dst/file").c_str(), temp.Path("kept").c_str()), 0);
    const char* names[] = {"file", "link", "folder", "none"};
    for (const char* name : names) {
        Add(OP_SYNC_FILE, std::string("src/") + name, std::string("dst/") + name);
    }
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 2));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));

    EXPECT_EQ(States(*list),
              (std::vector<uint32_t>{OPSTATE_DONE, OPSTATE_DONE, OPSTATE_FAILED, OPSTATE_DONE}));
    for (const char* name : {"file", "link", "none"}) {
        const std::string target = temp.Path(std::string("dst/") + name);
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(ReadFileText(target), std::string("new ") + name);
    }
    EXPECT_EQ(ReadFileText(temp.Path("kept")), "appeared");
    EXPECT_EQ(ReadFileText(temp.Path("outside")), "outside");
    EXPECT_EQ(ReadFileText(temp.Path("dst/folder/inner")), "inner");
    EXPECT_EQ((*list)[2].error, EISDIR);
    EXPECT_EQ(CountLines(Lines(), Failure("dst/folder", "同步文件,", SystemErrorText(EISDIR))), 1u);
    EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
}

// A folder that could not be made: what belongs inside it fails without being tried (the copy
// writes no record for it).
TEST_F(ExecutorTest, RecordsInsideAFolderThatCouldNotBeMadeFailUntried) {
    BuildTree(temp.Path(), {File("src/d/a", "a"), File("src/d/sub/b", "b"), File("src/c", "c"),
                            File("dst/d", "a file where the folder should go")});
    Add(OP_CREATE_FOLDER, "src/d", "dst/d");
    Add(OP_SYNC_FILE, "src/d/a", "dst/d/a");
    Add(OP_CREATE_FOLDER, "src/d/sub", "dst/d/sub");
    Add(OP_SYNC_FILE, "src/d/sub/b", "dst/d/sub/b");
    Add(OP_SYNC_FILE, "src/c", "dst/c");
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 4));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(States(*list), (std::vector<uint32_t>{OPSTATE_FAILED, OPSTATE_FAILED, OPSTATE_FAILED,
                                                    OPSTATE_FAILED, OPSTATE_DONE}));
    // Each line names the folder whose own creation failed, and why.
    const std::string reason = "所在文件夹未能创建:" + temp.Path("dst/d") + " File exists";
    for (const char* target : {"dst/d/a", "dst/d/sub/b"}) {
        EXPECT_EQ(CountLines(Lines(), Failure(target, "同步文件,", reason)), 1u) << target;
    }
    EXPECT_EQ(CountLines(Lines(), Failure("dst/d/sub", "创建文件夹,", reason)), 1u);
    for (const SyncOperation& op : *list) {
        if (op.state == OPSTATE_FAILED) {
            EXPECT_EQ(op.error, EEXIST) << op.targetPath;
        }
    }
    EXPECT_TRUE(CopyLogLines().empty());
}

// A first sync into an empty target with many workers: every record inside a new folder waits
// for that folder, so nothing fails for lack of one.
TEST_F(ExecutorTest, ManyWorkersNeverCopyIntoAFolderNotYetMade) {
    std::vector<TreeEntry> tree{Folder("dst")};
    std::string folder;
    for (int depth = 0; depth < 5; ++depth) {
        folder += (depth ? "/" : "") + std::string("level") + std::to_string(depth);
        tree.push_back(Folder("src/" + folder));
        for (int i = 0; i < 20; ++i) {
            tree.push_back(File("src/" + folder + "/f" + std::to_string(i), "x"));
        }
    }
    BuildTree(temp.Path(), tree);
    for (const TreeEntry& e : tree) {
        if (e.path == "dst") continue;
        Add(e.kind == EntryKind::Folder ? OP_CREATE_FOLDER : OP_SYNC_FILE, e.path,
            "dst" + e.path.substr(3));
    }
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 10));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(States(*list), std::vector<uint32_t>(list->size(), OPSTATE_DONE));
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

// An item in the way of its replacement: a folder with many files where a file goes, a file
// where a folder goes. With many workers the replacing records are claimed while the deletions
// still run; they wait for them, so nothing fails.
TEST_F(ExecutorTest, ARecordReplacingAnItemWaitsForItsDeletion) {
    std::vector<TreeEntry> tree{File("src/x", "file now"), File("src/y/f", "in a folder now"),
                                File("dst/y", "a file in the way")};
    for (int i = 0; i < 3000; ++i) tree.push_back(File("dst/x/f" + std::to_string(i), "x"));
    BuildTree(temp.Path(), tree);
    Add(OP_DELETE_FOLDER, "", "dst/x");
    Add(OP_SYNC_FILE, "src/x", "dst/x");
    Add(OP_DELETE_FILE, "", "dst/y");
    Add(OP_CREATE_FOLDER, "src/y", "dst/y");
    Add(OP_SYNC_FILE, "src/y/f", "dst/y/f");
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 10));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(States(*list), std::vector<uint32_t>(5, OPSTATE_DONE));
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

// A folder creation that finds a folder there has what it wants; a file there is no folder.
TEST_F(ExecutorTest, AFolderThatIsAlreadyThereCountsAsMade) {
    BuildTree(temp.Path(), {Folder("src/d"), Folder("src/f"), File("src/d/a", "a"), Folder("dst/d"),
                            File("dst/f", "not a folder")});
    Add(OP_CREATE_FOLDER, "src/d", "dst/d");
    Add(OP_SYNC_FILE, "src/d/a", "dst/d/a");
    Add(OP_CREATE_FOLDER, "src/f", "dst/f");
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 2));
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_EQ(States(*list), (std::vector<uint32_t>{OPSTATE_DONE, OPSTATE_DONE, OPSTATE_FAILED}));
    EXPECT_EQ(ReadFileText(temp.Path("dst/d/a")), "a");
}

TEST_F(ExecutorTest, ASecondStartWhileRunningIsRefusedAndWritesNothing) {
    complete->store(0);
    SyncExecutor executor;
    ASSERT_TRUE(Start(executor, 1));
    ASSERT_TRUE(log.Window().WaitForLine(
        [](const std::string& l) { return Normalise(l) == WORKER_START; }));
    const size_t before = log.Window().Lines().size();
    EXPECT_FALSE(Start(executor, 2));
    EXPECT_EQ(log.Window().Lines().size(), before);
    EXPECT_EQ(window.Count(WM_SYNC_START), 1u);
    complete->store(1);
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
}

// Teardown during a copy: the copy stops between two chunks and the old target stays.
TEST_F(ExecutorTest, TeardownStopsARunningCopyAndKeepsTheOldTarget) {
    BuildTree(temp.Path(), {File("src/big", Pattern(64 << 20)), File("dst/big", "old")});
    Add(OP_SYNC_FILE, "src/big", "dst/big");
    auto target = std::make_shared<DirectTarget>();
    std::promise<void> copying;
    target->onPost = [&](size_t count) {
        if (count == 1) copying.set_value();
    };
    auto executor = std::make_unique<SyncExecutor>();
    ASSERT_TRUE(Start(*executor, 2, target));
    copying.get_future().wait();
    executor.reset();

    EXPECT_EQ(ReadFileText(temp.Path("dst/big")), "old");
    EXPECT_EQ(LeftoversIn(temp.Path("dst")).size(), 0u);
    EXPECT_EQ(States(*list), std::vector<uint32_t>{OPSTATE_FAILED});
    EXPECT_EQ(target->Sent(), std::vector<uint32_t>{WM_SYNC_START});  // no WM_SYNC_DONE
    EXPECT_EQ(CountLines(Lines(), SYNC_COMPLETE), 0u);
}

// A worker still busy when the teardown's wait is over finishes on its own, with what it uses
// kept alive, and its copy still leaves the old target.
TEST_F(ExecutorTest, AWorkerBusyPastTheTeardownBoundFinishesOnItsOwn) {
    BuildTree(temp.Path(), {File("src/big", Pattern(1 << 20)), File("dst/big", "old")});
    Add(OP_SYNC_FILE, "src/big", "dst/big");
    auto target = std::make_shared<DirectTarget>();
    std::promise<void> copying;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    target->onPost = [&, released](size_t count) {
        if (count != 1) return;
        copying.set_value();
        released.wait();
    };
    auto executor = std::make_unique<SyncExecutor>(std::chrono::milliseconds(20));
    ASSERT_TRUE(Start(*executor, 1, target));
    copying.get_future().wait();
    executor.reset();  // the worker is held in its progress post
    list.reset();      // nor does the worker depend on the caller's list reference
    release.set_value();
    ASSERT_TRUE(
        log.Window().WaitForLine([](const std::string& l) { return Normalise(l) == WORKER_EXIT; }));
    EXPECT_EQ(ReadFileText(temp.Path("dst/big")), "old");
    EXPECT_EQ(LeftoversIn(temp.Path("dst")).size(), 0u);
    EXPECT_TRUE(WaitForSyncWorkers(std::chrono::seconds(60)));
}

}  // namespace
