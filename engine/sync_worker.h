#pragma once
// One sync worker: with a file layer of its own (made by the run's SyncFileLayer, a CDiskFile on
// the disk, working below the run's target root and reading below its source root through
// folder handles), it first removes the stale copy
// leftovers the analysis saw, then claims runs of records of its run (engine/sync_run.h), executes
// them and writes a line per record into the sync log. OP_SYNC_ATTRIBUTES carries the source's
// whole permission mode and its POSIX ACLs. The folders that keep their owner's rwx while they are
// filled, and a target that could not keep a source's ACLs, are handed to the run after each
// record.
//
// A file copied through a temporary file takes its name only once its data is durable: the
// worker keeps it pending with the ticket of the run's next flush round, goes on with other
// records, and publishes its pending copies (then writes their lines and settles their records)
// as the rounds complete; at the end it waits for the round that covers the last one. A failed
// flush publishes nothing more: those copies fail and their old targets stay. The pending copies
// are bounded (descriptors), and reaching the bound asks for a round at once. A copy to a remote
// folder waits for no round: its server makes the data durable, and the copy is published once
// the server's answers are in, while the worker sends the next files.
//
//   success (details flag on):  RGB(0,0,255)线程:4242 路径:/backup/a.txt 执行操作:同步文件,  成功
//   failure (always):           RGB(255,0,0)线程:4242  路径:/backup/a.txt  执行操作:同步文件,  失败
//                               原因:Permission denied      (on the same line, after two blanks)
//
// The reason of a failure is the system's text for the errno the file layer met (also stored in
// the record), preceded by the item it concerns when that is not the record's path (something
// inside a folder being deleted); a deletion refused at a mount point names the mount point; a
// record whose folder could not be made says so, with that folder's reason.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/disk_file.h"
#include "engine/sync_operation.h"
#include "log/held_log_stream.h"

class LogStream;
class SyncRun;

class SyncWorker {
public:
    // Takes the calling thread's id and acquires the sync log.
    explicit SyncWorker(std::shared_ptr<SyncRun> run);
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // The worker thread's body for slot `slot`: start line, claim and execute until nothing is
    // pending and the list is complete (or a stop is asked for), exit line, then the run learns
    // that this worker has finished.
    void Run(size_t slot);

    uint32_t ThreadId() const { return threadId_; }

private:
    struct Pending {
        long index;
        SyncOperation* record;
        uint64_t ticket;  // the flush round after which its data is durable
        std::unique_ptr<PendingCopy> copy;
        std::string kept;  // the target path whose old file the versions hold (empty: none)
    };

    // Executes claimed record `index` once what it waits for is settled (or fails it untried),
    // then hands the run what the file layer met and publishes the copies that are durable.
    void Execute(long index);
    // Performs claimed record `index` (operation bits tested in the order 0x04, 0x02, 0x01, 0x08,
    // 0x10, 0x20): a copy through a temporary file becomes pending, anything else is settled at
    // once, the errno of a failure stored in the record before its state and its line written.
    void ExecuteClaimed(long index, SyncOperation& record);
    // Publishes the pending copies whose round has completed, after waiting for the round of
    // the oldest or of all of them.
    enum class Await { Nothing, Oldest, All };
    void PublishPending(Await await);
    // Writes the pending copy's line and settles its record: 0, or the errno of its failure.
    void Settle(Pending& pending, int error);
    bool Perform(long index, const SyncOperation& record, const char*& text);
    bool MakeFolderRecord(const SyncOperation& record);
    bool RemoveFolderRecord(const SyncOperation& record);
    bool SetTimesRecord(const SyncOperation& record);
    // A record that waited in vain for the creation of its folder (index: the record's).
    void FailUntried(long index, SyncOperation& record);
    // reason: appended to a failure line when not empty.
    void WriteLine(const SyncOperation& record, const char* text, bool succeeded,
                   const std::string& reason = "");
    void WriteStateLine(const char* text);
    // A layer that can make no more changes (a lost connection) ends the run (SyncRun::EndEarly).
    void EndIfUnusable();

    std::shared_ptr<SyncRun> run_;
    std::unique_ptr<CDiskFile> files_;
    uint32_t threadId_;
    SharedFlag details_;
    MessageTargetPtr window_;
    HeldLogStream log_;
    std::deque<Pending> pending_;  // in ticket order
};

// The text of an operation in the sync log ("同步文件," ...), the first of the bits in the
// order 0x04, 0x02, 0x01, 0x08, 0x10, 0x20; "" when none is set.
const char* SyncOperationText(uint32_t operation);
// The reason of a failed change as its line gives it (after "原因:"); "" when none is known.
std::string FailureReasonText(const ChangeFailure& failure);
