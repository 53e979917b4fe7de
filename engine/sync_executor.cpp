/*
 * Runs one sync at a time on a set of threads, one per slot. StartSync builds the shared run,
 * writes the opening log lines and launches the workers; each worker holds its own reference to
 * the run, marks its slot as left and then leaves the process-wide count. Teardown uses the slot
 * marks to decide between joining and detaching.
 */
#include "engine/sync_executor.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "engine/live_thread_count.h"
#include "engine/sync_worker.h"
#include "log/held_log_stream.h"
#include "log/log_stream.h"

namespace {

// Never destroyed: a detached worker may still count itself out while the process exits.
LiveThreadCount& Workers() {
    static LiveThreadCount* count = new LiveThreadCount;
    return *count;
}

void CountWorker(int change) {
    Workers().Add(change);
}

// The run is given up (and with it possibly the window and the list) before the worker counts
// as gone.
void WorkerThread(std::shared_ptr<SyncRun> run, size_t slot) {
    {
        // Moved into the block because the parameter itself would live until the function returns,
        // after the count has dropped.
        std::shared_ptr<SyncRun> own = std::move(run);
        {
            SyncWorker worker(own);
            worker.Run(slot);
        }
        own->MarkLeft(slot);
    }
    CountWorker(-1);
}

}  // namespace

size_t LiveSyncWorkers() {
    return Workers().Live();
}

bool WaitForSyncWorkers(std::chrono::milliseconds timeout) {
    return Workers().WaitForNone(timeout);
}

SyncExecutor::SyncExecutor(std::chrono::milliseconds stopWait) : stopWait_(stopWait) {}

// All workers are asked to stop first, then waited for in turn, each for up to stopWait_: with
// four stuck workers and 10 seconds that adds up to about 40 seconds.
SyncExecutor::~SyncExecutor() {
    if (!run_) return;
    run_->RequestStop();
    for (size_t slot = 0; slot < workers_.size(); ++slot) {
        std::thread& worker = workers_[slot];
        if (!worker.joinable()) continue;
        if (run_->WaitLeft(slot, stopWait_)) {
            worker.join();
        } else {
            worker.detach();  // it keeps the run alive until it has left
        }
    }
}

void SyncExecutor::NotifyListComplete() {
    if (run_) run_->WakeIdleWorkers();
}

bool SyncExecutor::Running() const {
    return run_ && !run_->Finished();
}

bool SyncExecutor::WaitUntilIdle(std::chrono::milliseconds timeout) {
    return !run_ || run_->WaitFinished(timeout);
}

// The workers of a finished run have passed their last step; they are joined before the next.
void SyncExecutor::JoinFinishedWorkers() {
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
}

bool SyncExecutor::StartSync(std::shared_ptr<OperationList> list, int threadCount,
                             MessageTargetPtr window, const std::string& logName,
                             SharedFlag listCompleteFlag, SharedFlag detailsFlag,
                             const FilterList& fileFilters, const FilterList& folderFilters,
                             SyncTarget target) {
    if (Running() || !list) return false;
    JoinFinishedWorkers();
    SyncSettings settings{std::move(list),  threadCount < 1 ? 1 : threadCount,
                          window,           logName,
                          listCompleteFlag, detailsFlag,
                          fileFilters,      folderFilters,
                          std::move(target)};
    run_ = std::make_shared<SyncRun>(std::move(settings));  // running from here on

    // Running() is already true here, so a StartSync made from this message's handler is refused.
    if (window) window->Send(WM_SYNC_START, 0, 0);
    HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
    log->ClearWindow();
    LockedLine(log.get()) << "________________________________________\n" << LogEnd;
    LockedLine(log.get()) << "RGB(0,0,0)"
                          << "[" << LogTime << "]  "
                          << "开始启动文件同步....." << LogEnd;
    run_->Begin(std::move(log), StartStopwatch());

    const int count = run_->Settings().threadCount;
    workers_.reserve(static_cast<size_t>(count));
    for (int slot = 0; slot < count; ++slot) {
        try {
            // Counted before the launch, or a quick worker could count itself out first.
            CountWorker(+1);
            workers_.emplace_back(WorkerThread, run_, static_cast<size_t>(slot));
        } catch (const std::system_error&) {
            // A failed launch leaves the vector unchanged, so the empty thread lands at this
            // slot's index: if slot 2 of 4 fails, slots 0, 1 and 3 still match their threads.
            CountWorker(-1);
            // No thread for this slot: it counts as a worker that has finished at once.
            workers_.emplace_back();
            run_->MarkLeft(static_cast<size_t>(slot));
            run_->WorkerFinished(0);
        }
    }
    return true;
}
