// The engine may be destroyed while its analysis thread runs: nothing crashes, nothing blocks,
// and the gone engine's window hears nothing more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/disk_file.h"
#include "engine/folder_analyzer.h"
#include "engine/listing_helper.h"
#include "engine/sync_engine.h"
#include "platform/system_error.h"
#include "tests/engine/analysis_harness.h"
#include "tests/engine/gated_disk.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

class EngineLifetimeTest : public testing::Test {
protected:
    void SetUp() override {
        BuildTree(temp.Path("src"), {File("a/1"), File("b/2"), File("c/3")});
        BuildTree(temp.Path("dst"), {Folder("a"), Folder("b"), Folder("c")});
    }
    TempDataFolder data;
    TempFolder temp;
};

}  // namespace

class DestroyedDuringTheScan : public EngineLifetimeTest,
                               public testing::WithParamInterface<int> {};

// The pair in progress is finished and no pair after it is processed, so nothing below the pairs
// after it is ever listed. With one listing thread nothing is listed ahead either; with several,
// the pairs already queued may have been listed ahead.
TEST_P(DestroyedDuringTheScan, ItStopsAtTheNextPairAndSendsNothing) {
    BuildTree(temp.Path("src"), {File("b/sub/4")});
    BuildTree(temp.Path("dst"), {Folder("b/sub")});
    auto disk = std::make_shared<GatedDisk>(temp.Dir("src/a"));
    HeldAnalysisLog log;
    MessageRecorder window;
    auto engine = std::make_unique<SyncEngine>(disk);
    engine->SetListingThreads(GetParam());
    ASSERT_TRUE(engine->StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                      log.Name(), MakeFlag(1), {}, {}));
    disk->WaitUntilReached();
    engine.reset();  // must not wait for the thread
    disk->Open();
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    window.Loop().ProcessPending();
    EXPECT_EQ(window.Messages().size(), 0u);
    EXPECT_TRUE(disk->Listed(temp.Dir("dst/a")));  // the pair in progress is finished
    EXPECT_FALSE(disk->Listed(temp.Dir("src/b/sub")));
    EXPECT_FALSE(disk->Listed(temp.Dir("dst/b/sub")));
    if (GetParam() == 1) {
        EXPECT_FALSE(disk->Listed(temp.Dir("src/b")));  // never begun
    }
}

INSTANTIATE_TEST_SUITE_P(ListingThreads, DestroyedDuringTheScan,
                         testing::Values(1, MAX_LISTING_THREADS));

TEST_F(EngineLifetimeTest, DestroyedRightAfterTheStartItNeverSendsTheEndMessage) {
    HeldAnalysisLog log;
    MessageRecorder window;
    {
        SyncEngine engine;
        ASSERT_TRUE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE,
                                         window.Target(), log.Name(), MakeFlag(1), {}, {}));
    }
    // The thread may already wait in WM_ANALYSIS_DONE; answering it lets the thread end.
    ASSERT_TRUE(window.Loop().ProcessUntil([] { return LiveAnalysisThreads() == 0; },
                                           std::chrono::seconds(60)));
    window.Loop().ProcessPending();
    EXPECT_EQ(window.Count(WM_ANALYSIS_END), 0u);
}

TEST_F(EngineLifetimeTest, AWindowClosedDuringTheAnalysisDoesNotHoldTheThread) {
    auto disk = std::make_shared<GatedDisk>(temp.Dir("src/c"));
    HeldAnalysisLog log;
    SyncEngine engine(disk);
    auto window = std::make_unique<MessageRecorder>();
    ASSERT_TRUE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window->Target(),
                                     log.Name(), MakeFlag(1), {}, {}));
    disk->WaitUntilReached();
    window.reset();  // the panel is gone: its sends answer 0 at once
    disk->Open();
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    EXPECT_FALSE(engine.AnalysisRunning());
    EXPECT_EQ(engine.Operations().size(), 3u);
}

TEST_F(EngineLifetimeTest, AnalysesOfSeveralEnginesRunSideBySide) {
    std::vector<std::unique_ptr<SyncEngine>> engines;
    std::vector<std::unique_ptr<HeldAnalysisLog>> logs;
    MessageRecorder window;
    for (int i = 0; i < 4; ++i) {
        engines.push_back(std::make_unique<SyncEngine>());
        logs.push_back(std::make_unique<HeldAnalysisLog>());
        ASSERT_TRUE(engines.back()->StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE,
                                                  window.Target(), logs.back()->Name(), MakeFlag(1),
                                                  {}, {}));
    }
    ASSERT_TRUE(window.WaitFor(WM_ANALYSIS_END, 4));
    for (auto& engine : engines) EXPECT_EQ(engine->Operations().size(), 3u);
    for (auto& log : logs) EXPECT_EQ(log->Window().Lines().size(), 9u);
}

// The list is read by the workers of a sync and refilled by an analysis: the two never overlap.
TEST_F(EngineLifetimeTest, NoSyncStartsWhileTheScanRunsAndNoAnalysisWhileASyncRuns) {
    auto disk = std::make_shared<GatedDisk>(temp.Dir("src/b"));
    HeldAnalysisLog log;
    HeldLog syncLog("guard_", "SYNC");
    MessageRecorder window;
    SyncEngine engine(disk);
    SharedFlag complete = MakeFlag(0);  // held at 0: the workers wait, the sync keeps running
    bool syncedFromDone = false;
    window.OnMessage(WM_ANALYSIS_DONE, [&](const RecordedMessage&) {
        syncedFromDone = static_cast<bool>(
            engine.StartSync(2, window.Target(), syncLog.Name(), complete, MakeFlag(0), {}, {}));
        return 0;
    });
    ASSERT_TRUE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                     log.Name(), MakeFlag(0), {}, {}));
    disk->WaitUntilReached();
    EXPECT_FALSE(
        engine.StartSync(2, window.Target(), syncLog.Name(), complete, MakeFlag(0), {}, {}));
    EXPECT_FALSE(engine.SyncRunning());
    disk->Open();
    ASSERT_TRUE(window.WaitFor(WM_ANALYSIS_END));
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    ASSERT_TRUE(syncedFromDone);
    EXPECT_FALSE(engine.AnalysisRunning());
    EXPECT_TRUE(engine.SyncRunning());
    EXPECT_FALSE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                      log.Name(), MakeFlag(0), {}, {}));
    EXPECT_EQ(engine.Operations().size(), 3u) << "the list the workers read is left alone";
    complete->store(1);
    engine.NotifyListComplete();
    ASSERT_TRUE(window.WaitFor(WM_SYNC_DONE));
    EXPECT_THAT(window.Sequence(), testing::ElementsAre(WM_ANALYSIS_DONE, WM_SYNC_START,
                                                        WM_ANALYSIS_END, WM_SYNC_DONE));
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

namespace {

// Starts the first `allowed` threads and fails every later one, as a system out of threads does.
ThreadLauncher FailingAfter(int allowed) {
    auto started = std::make_shared<std::atomic<int>>(0);
    return [started, allowed](std::function<void()> body) {
        if (started->fetch_add(1) >= allowed) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
}

}  // namespace

// No listing thread for the target: the analysis ends with a red line and plans nothing (above
// all no deletion), and the engine is idle afterwards.
TEST_F(EngineLifetimeTest, AListingThreadThatCannotStartEndsTheAnalysisWithARedLine) {
    BuildTree(temp.Path("dst"), {File("surplus.txt")});
    SyncEngine engine(nullptr, FailingAfter(1));
    AnalysisOutcome outcome = RunAnalysisOnce(
        {temp.Path("src"), temp.Path("dst"), CMP_SIZE | OPT_DELETE_SURPLUS, {}, {}}, engine);
    ASSERT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.operations.empty());
    EXPECT_EQ(outcome.endCount, 0u);
    EXPECT_TRUE(outcome.facts.incomplete);
    std::vector<std::string> lines = Normalise(outcome.lines);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "RGB(255,0,0)[T]  无法启动列目录线程,分析已中止:" + SystemErrorText(EAGAIN)),
        lines.end());
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    EXPECT_FALSE(engine.AnalysisRunning());
}

// Fewer listing threads than asked for: the analysis runs with those that started.
TEST_F(EngineLifetimeTest, AnAnalysisRunsWithTheListingThreadsThatStarted) {
    SyncEngine engine(nullptr, FailingAfter(3));  // the analysis thread and two listing threads
    engine.SetListingThreads(MAX_LISTING_THREADS);
    AnalysisOutcome outcome =
        RunAnalysisOnce({temp.Path("src"), temp.Path("dst"), CMP_SIZE, {}, {}}, engine);
    ASSERT_TRUE(outcome.started);
    EXPECT_THAT(Describe(outcome.operations, temp.Path()),
                testing::ElementsAre("sync-file missing src/a/1 -> dst/a/1",
                                     "sync-file missing src/b/2 -> dst/b/2",
                                     "sync-file missing src/c/3 -> dst/c/3"));
    EXPECT_FALSE(outcome.facts.incomplete);
    for (const std::string& line : outcome.lines)
        EXPECT_EQ(line.find("RGB(255,0,0)"), std::string::npos) << line;
}

// No analysis thread at all: StartAnalysis is refused and says so in the analysis log.
TEST_F(EngineLifetimeTest, AnAnalysisThreadThatCannotStartRefusesTheAnalysis) {
    SyncEngine engine(nullptr, FailingAfter(0));
    HeldAnalysisLog log;
    MessageRecorder window;
    const StartResult refused =
        engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                             log.Name(), MakeFlag(0), {}, {});
    const std::string text = "无法启动分析线程:" + SystemErrorText(EAGAIN);
    EXPECT_EQ(refused.refusal, StartRefusal::NO_THREAD);
    EXPECT_EQ(refused.text, text);
    EXPECT_EQ(Normalise(log.Window().Lines()),
              std::vector<std::string>{"RGB(255,0,0)[T]  " + text});
    EXPECT_FALSE(engine.AnalysisRunning());
    EXPECT_EQ(LiveAnalysisThreads(), 0u);
}

// A thread that is still writing while the process exits finds the log registry and the copy
// log alive: its lines reach the files, next to those written before.
TEST_F(EngineLifetimeTest, LogsOutliveTheProcessesStaticObjects) {
    pid_t child = fork();
    if (child == 0) {
        execl(LATE_LOG_DRIVER, LATE_LOG_DRIVER, temp.Path().c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileText(data.Path() + "/log/late.log"), "early line\nlate line\n");
    const std::string copyLog = ReadFileText(data.Path() + "/log/copyfile.log");
    EXPECT_NE(copyLog.find(temp.Path("early-source")), std::string::npos) << copyLog;
    EXPECT_NE(copyLog.find(temp.Path("late-source")), std::string::npos) << copyLog;
}
