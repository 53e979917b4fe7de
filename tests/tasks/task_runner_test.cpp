// The task runner's phases, driven as a front end drives them (its requests, and the engine's
// messages handed on from a message loop of the test's own) on real trees: a table of scripts,
// each step with the refusal and the phase it must lead to; then the deletion guard's answers
// and the stored settings that no run may use.

#include "tasks/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/folder_analyzer.h"
#include "engine/sync_executor.h"
#include "platform/event_loop_target.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

const char* PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::IDLE:
            return "IDLE";
        case RunPhase::ANALYSING:
            return "ANALYSING";
        case RunPhase::ANALYSING_TO_SYNC:
            return "ANALYSING_TO_SYNC";
        case RunPhase::LIST_WAITING:
            return "LIST_WAITING";
        case RunPhase::SYNCING:
            return "SYNCING";
    }
    return "?";
}

const char* RefusalName(RunRefusal refusal) {
    switch (refusal) {
        case RunRefusal::NONE:
            return "ok";
        case RunRefusal::BUSY:
            return "BUSY";
        case RunRefusal::DAMAGED_DIRECTION:
            return "DAMAGED_DIRECTION";
        case RunRefusal::DAMAGED_THREAD_COUNT:
            return "DAMAGED_THREAD_COUNT";
        case RunRefusal::DAMAGED_KEEP_VERSIONS:
            return "DAMAGED_KEEP_VERSIONS";
        case RunRefusal::RELATIVE_FOLDER:
            return "RELATIVE_FOLDER";
        case RunRefusal::ENGINE:
            return "ENGINE";
    }
    return "?";
}

// A runner on a real engine whose messages a loop of the test's own hands on, as a panel does.
class RunnerHarness {
public:
    explicit RunnerHarness(GuardAnswer answer = GuardAnswer::HOLD,
                           const std::string& logBaseName = "runner_1")
        : answer_(answer) {
        window_ = std::make_shared<EventLoopTarget>([this](uint32_t message, WPARAM, LPARAM) {
            if (message == WM_ANALYSIS_DONE) {
                runner_->AnalysisDone(question_);
                phaseAtDone_ = runner_->Phase();
                ++analysesDone_;
            } else if (message == WM_ANALYSIS_END) {
                ++analysesEnded_;
            } else if (message == WM_SYNC_DONE) {
                runner_->SyncDone();
                phaseAtSyncDone_ = runner_->Phase();
                ++syncsDone_;
            }
            return LRESULT{1};
        });
        runner_ = std::make_unique<TaskRunner>(engine_, window_, logBaseName, MakeFlag(0));
        runner_->SetHeldDeletionsHint("(hint)");
    }
    ~RunnerHarness() {
        window_->Close();
        runner_.reset();
    }

    TaskRunner& Runner() { return *runner_; }
    // The phase right after the last WM_ANALYSIS_DONE / WM_SYNC_DONE was handled: a quick sync
    // may already be over by the time the analysis's last message has been handled too.
    RunPhase PhaseAtDone() const { return phaseAtDone_; }
    RunPhase PhaseAtSyncDone() const { return phaseAtSyncDone_; }
    const DeletionQuestion& Question() const { return question_; }
    size_t Asked() const { return asked_; }

    // Handle the engine's messages until the next analysis has sent its last one and its thread
    // has left, or until the next sync has finished.
    void FinishAnalysis() {
        const int awaited = ++analysesAwaited_;
        ASSERT_TRUE(window_->ProcessUntil(
            [&] { return analysesDone_ >= awaited && analysesEnded_ >= awaited; },
            std::chrono::seconds(60)));
        // The analysis thread has still to leave after its last message.
        ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    }
    void FinishSync() {
        const int awaited = ++syncsAwaited_;
        ASSERT_TRUE(
            window_->ProcessUntil([&] { return syncsDone_ >= awaited; }, std::chrono::seconds(60)));
        ASSERT_TRUE(WaitForSyncWorkers(std::chrono::seconds(60)));
    }

private:
    SyncEngine engine_;
    std::shared_ptr<EventLoopTarget> window_;
    std::unique_ptr<TaskRunner> runner_;
    GuardAnswer answer_;
    size_t asked_ = 0;
    DeletionQuestion question_ = [this](const RunOrder&, size_t) {
        ++asked_;
        return answer_;
    };
    int analysesDone_ = 0;
    int analysesEnded_ = 0;
    int syncsDone_ = 0;
    RunPhase phaseAtDone_ = RunPhase::IDLE;
    RunPhase phaseAtSyncDone_ = RunPhase::IDLE;
    // Counted from the start: a sync may end while its analysis's messages are still handled.
    int analysesAwaited_ = 0;
    int syncsAwaited_ = 0;
};

// The task of every case: folder 1 to folder 2 below temp, mirrored with two workers.
SyncTask RunnerTask(const TempFolder& temp) {
    SyncTask task;
    task.id = 1;
    task.TaskName = "runner";
    task.Folder1 = temp.Path("one");
    task.Folder2 = temp.Path("two");
    task.syncoption = CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS;
    task.threadcount = 1;
    return task;
}

struct Script {
    const char* name;
    // Steps and what each leads to, "step=refusal/PHASE", blank-separated. Steps: analyse,
    // sync, changed (the task applied again), flip (the other direction), analysed (the
    // analysis's messages handled), synced (the sync's).
    const char* steps;
};

const Script SCRIPTS[] = {
    {"AnalyseThenSyncTheWaitingList",
     "analyse=ok/ANALYSING analyse=BUSY/ANALYSING sync=BUSY/ANALYSING analysed=ok/LIST_WAITING "
     "sync=ok/SYNCING sync=BUSY/SYNCING analyse=BUSY/SYNCING synced=ok/IDLE"},
    {"SyncAnalysesFirst", "sync=ok/ANALYSING_TO_SYNC analysed=ok/SYNCING synced=ok/IDLE"},
    {"AnAppliedTaskIsAnalysedAgain",
     "analyse=ok/ANALYSING analysed=ok/LIST_WAITING changed=ok/LIST_WAITING "
     "sync=ok/ANALYSING_TO_SYNC analysed=ok/SYNCING synced=ok/IDLE"},
    {"TheOtherDirectionIsAnalysedAgain",
     "analyse=ok/ANALYSING analysed=ok/LIST_WAITING flip=ok/LIST_WAITING "
     "sync=ok/ANALYSING_TO_SYNC analysed=ok/SYNCING synced=ok/IDLE"},
    {"AWaitingListMayBeAnalysedAgain",
     "analyse=ok/ANALYSING analysed=ok/LIST_WAITING analyse=ok/ANALYSING "
     "analysed=ok/LIST_WAITING"},
};

class RunnerPhases : public testing::TestWithParam<Script> {
protected:
    TempDataFolder data;
    TempFolder temp;
};

TEST_P(RunnerPhases, EachStepLeadsWhereTheTableSays) {
    BuildTree(temp.Path("one"), {File("a.txt", "a"), File("b/c.txt", "c")});
    BuildTree(temp.Path("two"), {File("old.txt", "o")});
    SyncTask task = RunnerTask(temp);
    RunnerHarness harness;
    TaskRunner& runner = harness.Runner();

    std::istringstream steps(GetParam().steps);
    std::vector<std::string> seen, expected;
    for (std::string step; steps >> step;) {
        const std::string action = step.substr(0, step.find('='));
        RunRefusal refusal = RunRefusal::NONE;
        RunPhase phase = RunPhase::IDLE;
        bool phaseSeen = false;
        if (action == "analyse") {
            refusal = runner.Analyse(task);
        } else if (action == "sync") {
            refusal = runner.Sync(task, harness.Question());
        } else if (action == "changed") {
            runner.TaskChanged();
        } else if (action == "flip") {
            task.syncmode = task.syncmode == MODE_1_TO_2 ? MODE_2_TO_1 : MODE_1_TO_2;
        } else if (action == "analysed") {
            harness.FinishAnalysis();
            phase = harness.PhaseAtDone();
            phaseSeen = true;
        } else if (action == "synced") {
            harness.FinishSync();
            phase = harness.PhaseAtSyncDone();
            phaseSeen = true;
        } else {
            FAIL() << "unknown step " << step;
        }
        expected.push_back(step);
        if (!phaseSeen) phase = runner.Phase();
        seen.push_back(action + "=" + RefusalName(refusal) + "/" + PhaseName(phase));
    }
    EXPECT_EQ(seen, expected);
    // The direction of the last analysis is the one that ran.
    const bool flipped = task.syncmode == MODE_2_TO_1;
    EXPECT_EQ(runner.Order().source, flipped ? task.Folder2 : task.Folder1);
}

INSTANTIATE_TEST_SUITE_P(Scripts, RunnerPhases, testing::ValuesIn(SCRIPTS),
                         [](const testing::TestParamInfo<Script>& info) {
                             return std::string(info.param.name);
                         });

class RunnerChecks : public testing::Test {
protected:
    SyncTask Task() { return RunnerTask(temp); }
    TempDataFolder data;
    TempFolder temp;
};

// Nothing of a task that may not run reaches the engine: no analysis, no folder made.
TEST_F(RunnerChecks, SettingsThatNoRunMayUseAreRefusedBeforeTheEngine) {
    struct Case {
        const char* name;
        void (*damage)(SyncTask&);
        RunRefusal refusal;
    };
    const Case cases[] = {
        {"direction 2", [](SyncTask& t) { t.syncmode = 2; }, RunRefusal::DAMAGED_DIRECTION},
        {"unreadable direction", [](SyncTask& t) { t.syncmode = UNREADABLE_SETTING; },
         RunRefusal::DAMAGED_DIRECTION},
        {"thread count 10", [](SyncTask& t) { t.threadcount = 10; },
         RunRefusal::DAMAGED_THREAD_COUNT},
        {"thread count -1", [](SyncTask& t) { t.threadcount = -1; },
         RunRefusal::DAMAGED_THREAD_COUNT},
        {"relative folder 1", [](SyncTask& t) { t.Folder1 = "one"; }, RunRefusal::RELATIVE_FOLDER},
        {"empty folder 2", [](SyncTask& t) { t.Folder2.clear(); }, RunRefusal::RELATIVE_FOLDER},
        {"relative versions folder", [](SyncTask& t) { t.versionsFolder = "versions"; },
         RunRefusal::RELATIVE_FOLDER},
        {"versions kept -1 times",
         [](SyncTask& t) {
             t.versionsFolder = t.Folder2 + "/.twinfold-versions";
             t.keepVersions = -1;
         },
         RunRefusal::DAMAGED_KEEP_VERSIONS},
        {"folder 2 inside folder 1", [](SyncTask& t) { t.Folder2 = t.Folder1 + "/inner"; },
         RunRefusal::ENGINE},
        {"two remote folders (well-formed, so the engine refuses them)",
         [](SyncTask& t) {
             t.Folder1 = "backup@nas:/srv/a";
             t.Folder2 = "sftp://nas:2222/srv/b";
         },
         RunRefusal::ENGINE},
        {"remote folder without an absolute path", [](SyncTask& t) { t.Folder2 = "sftp://nas"; },
         RunRefusal::RELATIVE_FOLDER},
    };
    BuildTree(temp.Path("one"), {File("a.txt", "a")});
    for (const Case& c : cases) {
        SyncTask task = Task();
        c.damage(task);
        RunnerHarness harness;
        EXPECT_EQ(RefusalName(harness.Runner().Analyse(task)), RefusalName(c.refusal)) << c.name;
        EXPECT_EQ(RefusalName(harness.Runner().Sync(task, harness.Question())),
                  RefusalName(c.refusal))
            << c.name;
        EXPECT_EQ(harness.Runner().Phase(), RunPhase::IDLE) << c.name;
        EXPECT_FALSE(PathExists(temp.Path("two"))) << c.name;
    }
}

// Deletions planned against an empty source are put to the question: carried out, or held and
// told in the sync log with the front end's hint.
TEST_F(RunnerChecks, TheGuardAsksAndCarriesOutOrHoldsTheDeletions) {
    for (GuardAnswer answer : {GuardAnswer::CARRY_OUT, GuardAnswer::HOLD}) {
        const bool carry = answer == GuardAnswer::CARRY_OUT;
        RemoveTreeForced(temp.Path("one"));
        RemoveTreeForced(temp.Path("two"));
        BuildTree(temp.Path("one"), {});
        BuildTree(temp.Path("two"), {File("a.txt", "a"), File("b/c.txt", "c")});
        HeldLog syncLog("runner_", "SYNC");
        const std::string& name = syncLog.Name();
        RunnerHarness harness(answer, name.substr(0, name.size() - 4));
        ASSERT_EQ(harness.Runner().Sync(Task(), harness.Question()), RunRefusal::NONE);
        harness.FinishAnalysis();
        harness.FinishSync();
        EXPECT_EQ(harness.Asked(), 1u);
        EXPECT_EQ(harness.Runner().HeldDeletions(), carry ? 0u : 2u);
        EXPECT_EQ(PathExists(temp.Path("two/a.txt")), !carry);
        EXPECT_EQ(PathExists(temp.Path("two/b")), !carry);
        const std::vector<std::string> lines = Normalise(syncLog.Window().Lines());
        const std::string held = "RGB(255,0,0)[T]  " + HeldDeletionsText(2) + "(hint)";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), held), carry ? 0 : 1);
    }
}

// The front end went away while it asked: nothing more happens, not even the sync.
TEST_F(RunnerChecks, AFrontEndGoneWhileAskingStartsNothing) {
    BuildTree(temp.Path("one"), {});
    BuildTree(temp.Path("two"), {File("a.txt", "a")});
    RunnerHarness harness(GuardAnswer::GONE);
    ASSERT_EQ(harness.Runner().Sync(Task(), harness.Question()), RunRefusal::NONE);
    harness.FinishAnalysis();
    EXPECT_EQ(harness.Asked(), 1u);
    EXPECT_FALSE(harness.Runner().ListComplete()->load());
    EXPECT_TRUE(PathExists(temp.Path("two/a.txt")));
}

}  // namespace
