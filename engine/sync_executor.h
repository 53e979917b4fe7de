#pragma once
// Carries out an operation list with several worker threads.
//
//   executor.StartSync(list, 4, window, "job_1SYNC", listComplete, details, {}, {});
//   // on the caller's thread: WM_SYNC_START (sent), the start lines, four workers started.
//   // workers: claim runs of records of one folder (engine/sync_run.h), execute each run in
//   // list order, post WM_COPY_PROGRESS per chunk.
//   // the last worker to leave: the completion lines, then WM_SYNC_DONE (sent); after its
//   // handler has returned the executor is idle again (Running() false).
//
// Before the completion line, every file system the workers changed is flushed once, so that a
// sync that reports completion has its work on disk.
//
// Workers leave when nothing is pending and the list-complete flag is set; with the flag still
// 0 they wait in steps of 500 ms. Teardown (the destructor) asks the workers to stop (between
// records and between copy chunks), waits for each within about 10 seconds, and leaves a worker
// that is still busy after that to finish on its own: it holds the run state it touches, and a
// copy it stops leaves the old target as it was. A stopped run writes no completion line and
// sends no WM_SYNC_DONE.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/sync_operation.h"
#include "engine/sync_run.h"

class SyncExecutor {
public:
    // How long teardown waits for each worker by default.
    static constexpr std::chrono::milliseconds WORKER_STOP_WAIT{10'000};

    // stopWait: how long teardown waits for each worker (tests shorten it).
    explicit SyncExecutor(std::chrono::milliseconds stopWait = WORKER_STOP_WAIT);
    ~SyncExecutor();  // teardown: asks the workers to stop and waits for them, bounded
    SyncExecutor(const SyncExecutor&) = delete;
    SyncExecutor& operator=(const SyncExecutor&) = delete;

    // False, sending and writing nothing, while a sync of this executor runs. threadCount is at
    // least 1 (a smaller value counts as 1). target: the target's root, the folders that hold
    // copy leftovers, as the analysis saw them, and the source's root (engine/sync_run.h).
    bool StartSync(std::shared_ptr<OperationList> list, int threadCount, MessageTargetPtr window,
                   const std::string& logName, SharedFlag listCompleteFlag, SharedFlag detailsFlag,
                   const FilterList& fileFilters, const FilterList& folderFilters,
                   SyncTarget target = {});
    // From an accepted StartSync until the WM_SYNC_DONE handler has returned (the last worker
    // notes the return just after it, so a StartSync made right after the handler may still be
    // refused; WaitUntilIdle waits for that note).
    bool Running() const;
    // The caller has just set the list-complete flag: idle workers leave at once instead of at
    // the end of their 500 ms wait.
    void NotifyListComplete();
    // Outside the WM_SYNC_DONE handler: waits until no sync runs. False on timeout.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

private:
    void JoinFinishedWorkers();

    std::shared_ptr<SyncRun> run_;  // the current or last run
    std::chrono::milliseconds stopWait_;
    std::vector<std::thread> workers_;
};

// Sync workers still running in this process (those a teardown left to finish included), and a
// wait for all of them to end; for tests and orderly shutdown.
size_t LiveSyncWorkers();
bool WaitForSyncWorkers(std::chrono::milliseconds timeout);
