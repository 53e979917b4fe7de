#pragma once
// The state of one sync that the executor and its workers share. Workers hold it through a
// shared pointer and touch nothing else of the executor, so an executor torn down while a
// worker is still busy never frees what that worker uses.
//
// Claims follow list order under one lock. The cursor counts claims; it does not jump to the
// record it found:
//
//   states  P P P        claims: 0 (cursor 1), 1 (cursor 2), 2 (cursor 0: it stood at n - 1)
//   states  F F P P      claims: 2 (cursor 1), 3 (cursor 2), then none (-1)
//
// The workers claim runs instead (ClaimRun): the first pending record from the cursor on, and
// after it the consecutive pending records in the same folder, so that the workers spread over
// different folders instead of crowding into one (each change of a folder's entries locks the
// folder). The cursor then stands after the run. A record that others wait for never stands
// inside a run, so that they never wait for a run to reach it: a deletion in the way is claimed
// alone, and a folder's creation (or mode change) heads the run of the consecutive records
// directly inside that folder, which then find it settled instead of waiting for another
// worker. A record that waits for a deletion not yet executed is claimed alone too. The other
// records of a run wait for nothing but the one folder creation (or mode change) above them:
//
//   0 OP_CREATE_FOLDER /t/d     1 OP_SYNC_FILE /t/d/a     2 OP_SYNC_FILE /t/d/b
//   3 OP_CREATE_FOLDER /t/d/s   4 OP_SYNC_FILE /t/d/s/c   5 OP_SYNC_FILE /t/d/f
//   claims: [0, 1, 2] (1 and 2 find 0 done), [3, 4] (3 waits for 0), [5] (waits for 0)
//
// An operation inside a folder that the same sync creates waits, after its claim, until that
// folder's OP_CREATE_FOLDER is done or failed; if it failed, the operation fails too. The same
// holds for the OP_SYNC_ATTRIBUTES of a folder on both sides (which may give a read-only target
// folder its owner's write access back), except that its failure fails nothing inside. An
// operation on a path that an earlier record of the list deletes (a file where a folder was, or
// the reverse) waits until that deletion has been executed, whatever its outcome. The
// dependencies are found once, when the run is made: the analysis puts a folder's creation
// before everything inside it, so the nearest open creation that is a parent of an operation's
// target is its dependency; and it puts the deletion of an item in the way before the
// operation that replaces it.
//
//   0 OP_DELETE_FOLDER /t/x        1 OP_SYNC_FILE /t/x     -> 1 waits for 0
//   2 OP_CREATE_FOLDER /t/d        3 OP_SYNC_FILE /t/d/f   -> 3 waits for 2

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/deferred_closer.h"
#include "engine/disk_file.h"
#include "engine/file_system_flusher.h"
#include "engine/stopwatch.h"
#include "engine/sync_file_layer.h"
#include "engine/sync_operation.h"
#include "log/held_log_stream.h"

class LogStream;
class VersionsRun;

// What the executor knows of the two sides beyond the list: the target's root, below which no
// link is followed (empty when not known: each item's folder is then opened as named), the
// folders in which the analysis saw leftovers of interrupted copies, the source's root, below
// which no link is followed when the source is read (empty: opened as named), and how the
// workers' file layers are made (empty: on the disk), and where the files that the run deletes
// or replaces are kept (null: nowhere).
struct SyncTarget {
    std::string root;
    std::vector<std::string> leftoverFolders;
    std::string sourceRoot;
    SyncFileLayer files;
    std::shared_ptr<VersionsRun> versions;
};

struct SyncSettings {
    std::shared_ptr<OperationList> list;
    int threadCount = 1;
    MessageTargetPtr window;
    std::string logName;
    SharedFlag listComplete;
    SharedFlag details;
    FilterList fileFilters;
    FilterList folderFilters;
    SyncTarget target;
};

class SyncRun {
public:
    explicit SyncRun(SyncSettings settings);
    SyncRun(const SyncRun&) = delete;
    SyncRun& operator=(const SyncRun&) = delete;

    const SyncSettings& Settings() const { return settings_; }
    OperationList& List() const { return *settings_.list; }
    // A file layer for one thread of the run, below its target and source roots.
    std::unique_ptr<CDiskFile> MakeFiles() const;

    // The executor's own reference to the sync log and the run's stopwatch, set by StartSync
    // before any worker starts.
    void Begin(HeldLogStream log, StopwatchHandle stopwatch);

    // Hands out the next pending record (PENDING -> TAKEN): its index, or -1 when none is pending.
    long ClaimNext(SyncOperation*& record);
    // Records [first, end) of the list, taken together; first is -1 when none was pending.
    struct Claim {
        long first = -1;
        long end = -1;
    };
    // Hands out a run of pending records (PENDING -> TAKEN), at most MAX_RUN and a share of
    // those left, to be executed in list order. A worker that works on several runs in turn
    // (runsPerWorker) holds that many shares.
    static constexpr long MAX_RUN = 64;
    Claim ClaimRun(long runsPerWorker = 1);
    // A stopped worker gives back the records [from, end) of its claim that it did not begin
    // (TAKEN -> PENDING), so that they stay as unexecuted as before the claim.
    void GiveBack(long from, long end);
    // The index of the OP_CREATE_FOLDER (or folder's OP_SYNC_ATTRIBUTES) that record `index`
    // waits for, or -1.
    long DependencyOf(long index) const;
    // The index of the earlier deletion of the same path that record `index` waits for, or -1.
    long DeletionBefore(long index) const;
    // Waits until the dependencies of record `index` have been executed. True when the record
    // may be executed (its folder, if any, was made); false when the folder could not be made or
    // a stop was asked for.
    bool AwaitDependency(long index);
    // Records the outcome of a claimed record and wakes the operations waiting for it.
    void Finish(long index, bool succeeded);

    // An idle worker's wait for an incomplete list: 500 ms, ended early by a stop or by
    // WakeIdleWorkers once the list-complete flag is set.
    void IdleWait();
    // The caller has set the list-complete flag: idle workers look at it now.
    void WakeIdleWorkers();
    bool ListComplete() const;
    bool Details() const;

    // The next folder whose stale copy leftovers a worker is to remove, or null when none is
    // left; each is handed out once.
    const std::string* NextLeftoverFolder();

    // Moves whenever a worker has deleted a folder: the workers' kept folder handles go.
    const std::atomic<uint64_t>* FolderGeneration() const { return &folderGeneration_; }
    void FolderDeleted() { folderGeneration_.fetch_add(1); }

    // A worker hands over read handles of the file systems it is changing. They are flushed
    // while the sync runs and once more before the completion line (engine/file_system_flusher.h),
    // so that what the sync wrote is on disk when it reports completion.
    void AddFlushHandles(std::vector<int> handles);
    // The flush rounds that finished copies wait for before they take their names: a ticket is
    // taken once a copy's data is written (after its file system's handle was added).
    uint64_t FlushTicket() { return flusher_.Ticket(); }
    uint64_t DurableRound() const { return flusher_.Durable(); }
    bool AwaitDurable(uint64_t ticket) { return flusher_.AwaitDurable(ticket); }
    int FlushError() const { return flusher_.Error(); }
    // How many finished copies one worker may hold unpublished (each holds a descriptor): a
    // share of the process's descriptor limit.
    size_t PendingCopyLimit() const { return pendingCopyLimit_; }

    // A worker hands over the folders it left with their owner's rwx (engine/disk_file.h): they
    // take their own modes once every record has been executed, before the last flush.
    void AddUnfinishedFolders(std::vector<UnfinishedFolder> folders);
    // A target could not keep a source's POSIX ACLs: the first call writes one line that says so.
    void NoteAclsNotKept();

    // Teardown: the workers stop between operations and between copy chunks.
    void RequestStop();
    // A fault that leaves the rest of the run nothing to do (a remote folder's connection is
    // lost): the workers stop as for RequestStop, but the run still ends, with `line` as its one
    // red line in place of the completion lines and WM_SYNC_DONE carrying `error`. The first
    // call counts.
    void EndEarly(int error, const std::string& line);
    bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>* StopFlag() const { return &stop_; }

    // A worker leaves: the last one (running reaches 0) writes the completion lines and sends
    // WM_SYNC_DONE (wParam: 0, or the errno of a failed flush or of EndEarly: the run failed),
    // unless the run was stopped (and not ended early); then the run is over (Finished()).
    void WorkerFinished(uint32_t threadId);
    bool Finished() const;
    bool WaitFinished(std::chrono::milliseconds timeout);

    // The thread of slot `slot` has left its body; teardown waits for it (bounded).
    void MarkLeft(size_t slot);
    bool WaitLeft(size_t slot, std::chrono::milliseconds timeout);
    // A worker records its thread id in its slot.
    void SetThreadId(size_t slot, uint32_t threadId);

private:
    // One per record, so kept small: 32-bit indexes (a list of 2^31 records, 128 bytes each,
    // could not be held anyway).
    struct Dependencies {
        int32_t folder = -1;    // the creation of the folder that holds the record's target
        int32_t deletion = -1;  // the earlier deletion of the record's target path
        bool awaited = false;   // a later record waits for this one
    };

    void ComputeDependencies();
    void ReserveDescriptors();
    bool Take(long index);
    bool WaitsForDeletion(long index) const;
    bool JoinsRun(long index, long dependency, std::string_view folder) const;
    bool AwaitSettled(long index);
    void FinishFolders();
    int Flush(LogStream* log);
    void Complete();

    SyncSettings settings_;
    size_t pendingCopyLimit_;
    std::vector<Dependencies> dependsOn_;  // per record
    std::atomic<bool> stop_{false};

    mutable std::mutex lock_;  // cursor, claims, running, ids, left, folders, finished, unfinished
    std::condition_variable changed_;
    long cursor_ = 0;
    int running_ = 0;
    std::vector<uint32_t> ids_;
    std::vector<bool> left_;
    size_t nextLeftoverFolder_ = 0;
    std::atomic<uint64_t> folderGeneration_{0};
    bool finished_ = false;
    std::vector<UnfinishedFolder> unfinished_;
    bool aclsNotKept_ = false;
    int endError_ = 0;  // EndEarly's
    std::string endLine_;
    HeldLogStream log_;
    StopwatchHandle stopwatch_ = nullptr;
    // Closes the handles of the files the workers' layers deleted or replaced, all of them
    // before the run reports completion; shared with those layers.
    std::shared_ptr<DeferredCloser> closer_ = std::make_shared<DeferredCloser>();
    FileSystemFlusher flusher_;  // last: its thread goes before anything else of the run
};
