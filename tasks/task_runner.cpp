/*
 * Takes a stored task through checks, analysis, the deletion guard and the sync, with phase_
 * deciding which step may follow. StartAnalysis saves the run's order, and GuardAndSync later
 * syncs by it, called from Sync for a waiting list or from AnalysisDone for a sync asked for
 * earlier. The phase moves on from a running analysis or sync only when the front end forwards the
 * engine's completion messages. After the answer GONE the members may no longer exist, so the
 * callers return without touching them.
 */
#include "tasks/task_runner.h"

#include <utility>

#include "log/held_log_stream.h"
#include "remote/remote_url.h"

RunRefusal CheckTask(const SyncTask& task, std::string* folder) {
    switch (FindDamagedSetting(task)) {
        case DamagedSetting::DIRECTION:
            return RunRefusal::DAMAGED_DIRECTION;
        case DamagedSetting::THREAD_COUNT:
            return RunRefusal::DAMAGED_THREAD_COUNT;
        case DamagedSetting::KEEP_VERSIONS:
            return RunRefusal::DAMAGED_KEEP_VERSIONS;
        case DamagedSetting::NONE:
            break;
    }
    // A relative folder would be taken from whatever folder the program was started in. A
    // remote folder names its absolute path on its host.
    for (const std::string* named : {&task.Folder1, &task.Folder2}) {
        // The empty test has to come first, because front() needs a character.
        if (named->empty() || (named->front() != '/' && !ParseRemoteFolder(*named))) {
            if (folder) *folder = *named;
            return RunRefusal::RELATIVE_FOLDER;
        }
    }
    if (!task.versionsFolder.empty() && task.versionsFolder.front() != '/') {
        if (folder) *folder = task.versionsFolder;
        return RunRefusal::RELATIVE_FOLDER;
    }
    return RunRefusal::NONE;
}

// Any direction other than MODE_1_TO_2 is taken as the reverse one, so CheckTask has to turn
// damaged values away first.
RunOrder OrderOf(const SyncTask& task) {
    const bool oneToTwo = task.syncmode == MODE_1_TO_2;
    RunOrder order;
    order.source = oneToTwo ? task.Folder1 : task.Folder2;
    order.target = oneToTwo ? task.Folder2 : task.Folder1;
    order.options = task.syncoption;
    order.fileFilters = ParseFilterList(task.filefilter);
    order.folderFilters = ParseFilterList(task.folderfilter);
    order.threads = task.threadcount + 1;
    return order;
}

TaskRunner::TaskRunner(SyncEngine& engine, MessageTargetPtr window, std::string logBaseName,
                       SharedFlag details)
    : engine_(engine),
      window_(std::move(window)),
      diffLogName_(logBaseName + "DIFF"),
      syncLogName_(logBaseName + "SYNC"),
      details_(std::move(details)) {}

RunRefusal TaskRunner::Analyse(const SyncTask& task) {
    return StartAnalysis(task, RunPhase::ANALYSING);
}

RunRefusal TaskRunner::Sync(const SyncTask& task, const DeletionQuestion& question) {
    if (Busy()) return RunRefusal::BUSY;
    // The direction is compared as well as the flag, so a list made for one direction is not
    // synced for the other even if TaskChanged was not called.
    const bool listIsTheTasks =
        phase_ == RunPhase::LIST_WAITING && !taskChanged_ && task.syncmode == analysedMode_;
    if (!listIsTheTasks) return StartAnalysis(task, RunPhase::ANALYSING_TO_SYNC);
    // This path bypasses StartAnalysis and its check, so the task is checked here.
    if (const RunRefusal refusal = CheckTask(task); refusal != RunRefusal::NONE) return refusal;
    bool started = false;
    if (!GuardAndSync(question, started)) return RunRefusal::NONE;  // the front end is gone
    return started ? RunRefusal::NONE : RunRefusal::ENGINE;
}

RunRefusal TaskRunner::StartAnalysis(const SyncTask& task, RunPhase next) {
    if (Busy()) return RunRefusal::BUSY;
    if (const RunRefusal refusal = CheckTask(task); refusal != RunRefusal::NONE) return refusal;
    // The order is built aside and stored only once the engine accepts, so a refused analysis
    // leaves the previous order and phase in place.
    RunOrder order = OrderOf(task);
    engine_.SetVersions({task.versionsFolder, task.keepVersions});
    engineRefusal_ =
        engine_.StartAnalysis(order.source, order.target, order.options, window_, diffLogName_,
                              details_, order.fileFilters, order.folderFilters);
    if (!engineRefusal_) return RunRefusal::ENGINE;
    order_ = std::move(order);
    phase_ = next;
    // The list is of the task as it is now; what is applied from here on makes it out of date.
    taskChanged_ = false;
    analysedMode_ = task.syncmode;
    held_ = 0;
    return RunRefusal::NONE;
}

bool TaskRunner::AnalysisDone(const DeletionQuestion& question) {
    if (phase_ == RunPhase::SYNCING) return true;
    if (phase_ != RunPhase::ANALYSING_TO_SYNC) {
        phase_ = RunPhase::LIST_WAITING;
        listComplete_->store(1);
        return true;
    }
    bool started = false;
    if (!GuardAndSync(question, started)) return false;
    // The flag is set before the notification, so whoever reacts to it finds the list marked
    // complete.
    listComplete_->store(1);
    if (started) engine_.NotifyListComplete();
    return true;
}

bool TaskRunner::GuardAndSync(const DeletionQuestion& question, bool& started) {
    const AnalysisFacts facts = engine_.Facts();
    size_t held = 0;
    if (DeletionGuardApplies(facts)) {
        // A question that is not set counts as HOLD, so with nobody to ask the deletions are not
        // carried out.
        const GuardAnswer answer =
            question ? question(order_, facts.plannedDeletions) : GuardAnswer::HOLD;
        if (answer == GuardAnswer::GONE) return false;
        // Holding has to come before StartSync, or the sync could already be carrying out the
        // deletions.
        if (answer == GuardAnswer::HOLD) held = engine_.HoldDeletions();
    }
    held_ = held;
    // Threads and filters come from the order saved at the analysis, not from the task given to
    // Sync.
    engineRefusal_ = engine_.StartSync(order_.threads, window_, syncLogName_, listComplete_,
                                       details_, order_.fileFilters, order_.folderFilters);
    started = static_cast<bool>(engineRefusal_);
    // A sync the engine refused leaves the list waiting, as after an analysis alone.
    phase_ = started ? RunPhase::SYNCING : RunPhase::LIST_WAITING;
    // After the sync's start lines, which clear the window.
    if (started && held > 0) {
        HeldLogStream log(syncLogName_, LOG_FILE | LOG_WINDOW);
        WriteTimedLine(log.get(), "RGB(255,0,0)", HeldDeletionsText(held) + heldHint_);
    }
    return true;
}

void TaskRunner::SyncDone() {
    // A message that arrives in another phase is ignored, so it cannot end an analysis or drop a
    // waiting list.
    if (phase_ != RunPhase::SYNCING) return;
    phase_ = RunPhase::IDLE;
    listComplete_->store(0);
}
