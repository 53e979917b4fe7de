#pragma once
// One sync worker: a file layer of its own (a CDiskFile, working below the run's target root
// through folder handles) that first removes the stale copy leftovers the analysis saw, then
// claims records of its run in list order, executes them and writes a line per record into the
// sync log. OP_SYNC_ATTRIBUTES carries the source's whole permission mode and its POSIX ACLs.
// The folders that keep their owner's rwx while they are filled, and a target that could not
// keep a source's ACLs, are handed to the run after each record.
//
//   success (details flag on):  RGB(0,0,255)线程:4242 路径:/backup/a.txt 执行操作:同步文件,  成功
//   failure (always):           RGB(255,0,0)线程:4242  路径:/backup/a.txt  执行操作:同步文件,  失败

#include <cstdint>
#include <memory>
#include <string>

#include "engine/disk_file.h"
#include "engine/sync_operation.h"

class LogStream;
class SyncRun;

class SyncWorker : public CDiskFile {
public:
    // Takes the calling thread's id and acquires the sync log.
    explicit SyncWorker(std::shared_ptr<SyncRun> run);
    ~SyncWorker() override;
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    // The worker thread's body for slot `slot`: start line, claim and execute until nothing is
    // pending and the list is complete (or a stop is asked for), exit line, then the run learns
    // that this worker has finished.
    void Run(size_t slot);

    // Performs one record's action (operation bits tested in the order 0x04, 0x02, 0x01, 0x08,
    // 0x10, 0x20) and writes its line. A null record gives false.
    bool ExecuteOperation(const SyncOperation* record);

    uint32_t ThreadId() const { return threadId_; }

private:
    bool Perform(const SyncOperation& record, const char*& text);
    bool MakeFolderRecord(const SyncOperation& record);
    bool RemoveFolderRecord(const SyncOperation& record);
    bool SetTimesRecord(const SyncOperation& record);
    void WriteLine(const SyncOperation& record, const char* text, bool succeeded);
    void WriteStateLine(const char* text);

    std::shared_ptr<SyncRun> run_;
    uint32_t threadId_;
    SharedFlag details_;
    MessageTargetPtr window_;
    LogStream* log_;
};

// The text of an operation in the sync log ("同步文件," ...), the first of the bits in the
// order 0x04, 0x02, 0x01, 0x08, 0x10, 0x20; "" when none is set.
const char* SyncOperationText(uint32_t operation);
