#pragma once
// The one way a task runs, for the task panel and for twinfold-sync alike: the stored task's
// settings checked, its direction turned into source and target, its filters parsed, then the
// analysis, the deletion guard and the sync on the task's engine. The front end forwards the
// engine's messages and shows what it likes of the phases; the runner holds no window of its
// own and asks its questions through the front end.
//
//   TaskRunner runner(engine, window, "job_1", details);
//   runner.Analyse(task);                 // "分析"
//   runner.Sync(task, question);          // "同步": the waiting list, or an analysis first
//   // window: WM_ANALYSIS_DONE -> runner.AnalysisDone(question), WM_SYNC_DONE ->
//   //         runner.SyncDone(); WM_ANALYSIS_END (the analysis log is complete) is the front
//   //         end's own
//
// Phases (the list-complete flag that the workers read is set from AnalysisDone on):
//
//   phase              Analyse     Sync                       AnalysisDone     SyncDone
//   IDLE               ANALYSING   ANALYSING_TO_SYNC          -                -
//   ANALYSING          refused     refused                    LIST_WAITING     -
//   ANALYSING_TO_SYNC  refused     refused                    SYNCING          -
//   LIST_WAITING       ANALYSING   SYNCING, or                -                -
//                                  ANALYSING_TO_SYNC when the
//                                  task changed since
//   SYNCING            refused     refused                    -                IDLE
//
// A sync that the engine refuses leaves the list waiting (LIST_WAITING). A sync whose list was
// made for another direction, or before the task was applied again
// (TaskChanged), analyses first. Deletions planned against a missing or empty source root are
// put to the question (an unattended run answers HOLD): carried out, held (never executed, told
// by a red line in the sync log), or the front end has gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/sync_engine.h"
#include "tasks/sync_task.h"

// Why a run did not start.
enum class RunRefusal {
    NONE,
    BUSY,                   // an analysis or sync of the task runs
    DAMAGED_DIRECTION,      // the stored direction is neither MODE_1_TO_2 nor MODE_2_TO_1
    DAMAGED_THREAD_COUNT,   // the stored thread count is outside 0..MAX_THREADCOUNT
    DAMAGED_KEEP_VERSIONS,  // the stored count of kept run folders is below 0
    RELATIVE_FOLDER,        // a folder (or the versions folder) is empty or not absolute (nor
                            // a well-formed remote folder)
    ENGINE,                 // the engine refused: TaskRunner::EngineRefusal says why
};

// What a task's run consists of, by its direction.
struct RunOrder {
    std::string source;
    std::string target;
    uint32_t options = 0;
    FilterList fileFilters;
    FilterList folderFilters;
    int threads = 1;
};

// The first reason why the task may not run (NONE when it may); with RELATIVE_FOLDER, folder
// (optional) gets the folder at fault.
RunRefusal CheckTask(const SyncTask& task, std::string* folder = nullptr);
// The run of a task that CheckTask lets through.
RunOrder OrderOf(const SyncTask& task);

enum class RunPhase { IDLE, ANALYSING, ANALYSING_TO_SYNC, LIST_WAITING, SYNCING };

// The answer to deletions planned against a missing or empty source root.
enum class GuardAnswer {
    CARRY_OUT,
    HOLD,
    // The front end went away while it asked (a panel closed meanwhile): the runner, which it
    // owned, may be gone too, and nothing of it is touched any more.
    GONE,
};
using DeletionQuestion = std::function<GuardAnswer(const RunOrder& order, size_t deletions)>;

class TaskRunner {
public:
    // engine: the task's; window: where the engine's messages go; logBaseName: the streams are
    // logBaseName + "DIFF" and + "SYNC"; details: the detail-lines flag the engine reads.
    TaskRunner(SyncEngine& engine, MessageTargetPtr window, std::string logBaseName,
               SharedFlag details);

    // A text appended to the sync log's line about held deletions (how to carry them out).
    void SetHeldDeletionsHint(std::string hint) { heldHint_ = std::move(hint); }

    // Starts an analysis of the task as it is now.
    RunRefusal Analyse(const SyncTask& task);
    // Synchronises the waiting list of the task, or analyses first and syncs from AnalysisDone.
    RunRefusal Sync(const SyncTask& task, const DeletionQuestion& question);
    // The task was applied again: a waiting list no longer counts as its own.
    void TaskChanged() { taskChanged_ = true; }
    bool TaskChangedSinceAnalysis() const { return taskChanged_; }

    // The engine's WM_ANALYSIS_DONE: the list is final. With a sync asked for, the guard and the
    // sync's start; false when the question's answer was GONE (nothing touched afterwards).
    bool AnalysisDone(const DeletionQuestion& question);
    // The engine's WM_SYNC_DONE.
    void SyncDone();

    RunPhase Phase() const { return phase_; }
    bool Busy() const {
        return phase_ == RunPhase::ANALYSING || phase_ == RunPhase::ANALYSING_TO_SYNC ||
               phase_ == RunPhase::SYNCING;
    }
    bool SyncRequested() const {
        return phase_ == RunPhase::ANALYSING_TO_SYNC || phase_ == RunPhase::SYNCING;
    }
    // The flag the workers leave by once nothing is pending: set from AnalysisDone until SyncDone.
    const SharedFlag& ListComplete() const { return listComplete_; }
    // The last run's order (valid once it started).
    const RunOrder& Order() const { return order_; }
    // Why the engine refused the last run it refused (a caption: a message for the front end to
    // show; else a line of the analysis log, or nothing).
    const StartResult& EngineRefusal() const { return engineRefusal_; }
    // Deletions that the guard held in the last sync.
    size_t HeldDeletions() const { return held_; }
    const std::string& DiffLogName() const { return diffLogName_; }
    const std::string& SyncLogName() const { return syncLogName_; }

private:
    RunRefusal StartAnalysis(const SyncTask& task, RunPhase next);
    // The guard, then the sync. False when the answer was GONE.
    bool GuardAndSync(const DeletionQuestion& question, bool& started);

    SyncEngine& engine_;
    MessageTargetPtr window_;
    std::string diffLogName_;
    std::string syncLogName_;
    SharedFlag details_;
    SharedFlag listComplete_ = MakeFlag(0);
    std::string heldHint_;
    RunPhase phase_ = RunPhase::IDLE;
    RunOrder order_;
    int32_t analysedMode_ = MODE_1_TO_2;
    bool taskChanged_ = false;
    size_t held_ = 0;
    StartResult engineRefusal_;
};
