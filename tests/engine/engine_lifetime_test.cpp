// The engine may be destroyed while its analysis thread runs: nothing crashes, nothing blocks,
// and the gone engine's window hears nothing more.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "engine/disk_file.h"
#include "engine/folder_analyzer.h"
#include "engine/sync_engine.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// A disk layer whose listing of one folder waits until the test lets it go on.
class GatedDisk : public CDiskFile {
public:
    explicit GatedDisk(std::string gate) : gate_(std::move(gate)) {}

    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            listed_.insert(folder);
            if (folder == gate_) {
                reached_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return opened_; });
            }
        }
        return CDiskFile::ListFolder(folder, entries, fileFilters, folderFilters, status);
    }

    void WaitUntilReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
        changed_.notify_all();
    }
    bool Listed(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        return listed_.count(folder) > 0;
    }

private:
    std::string gate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool opened_ = false;
    std::set<std::string> listed_;
};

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

TEST_F(EngineLifetimeTest, DestroyedDuringTheScanItStopsAtTheNextPairAndSendsNothing) {
    auto disk = std::make_shared<GatedDisk>(temp.Dir("src/a"));
    HeldAnalysisLog log;
    MessageRecorder window;
    auto engine = std::make_unique<SyncEngine>(disk);
    ASSERT_TRUE(engine->StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                      log.Name(), MakeFlag(1), {}, {}));
    disk->WaitUntilReached();
    engine.reset();  // must not wait for the thread
    disk->Open();
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    window.Loop().ProcessPending();
    EXPECT_EQ(window.Messages().size(), 0u);
    EXPECT_TRUE(disk->Listed(temp.Dir("dst/a")));   // the pair in progress is finished
    EXPECT_FALSE(disk->Listed(temp.Dir("src/b")));  // the next one is never begun
}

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
