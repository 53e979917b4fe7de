#include "engine/sync_worker.h"

#include "engine/sync_run.h"
#include "log/log_stream.h"
#include "platform/posix_acl.h"
#include "platform/thread_id.h"

const char* SyncOperationText(uint32_t operation) {
    if (operation & OP_DELETE_FILE) return "删除文件,";
    if (operation & OP_DELETE_FOLDER) return "删除文件夹,";
    if (operation & OP_CREATE_FOLDER) return "创建文件夹,";
    if (operation & OP_SYNC_FILE) return "同步文件,";
    if (operation & OP_SYNC_ATTRIBUTES) return "同步属性,";
    if (operation & OP_SYNC_TIME) return "同步时间,";
    return "";
}

SyncWorker::SyncWorker(std::shared_ptr<SyncRun> run)
    : run_(std::move(run)),
      threadId_(CurrentThreadId()),
      details_(run_->Settings().details),
      window_(run_->Settings().window),
      log_(AcquireLog(run_->Settings().logName, LOG_FILE | LOG_WINDOW, nullptr)) {
    SetStopFlag(run_->StopFlag());
    SetTargetRoot(run_->Settings().target.root, run_->FolderGeneration());
}

SyncWorker::~SyncWorker() = default;

void SyncWorker::WriteStateLine(const char* text) {
    LockedLine(log_) << "RGB(0,0,0)"
                     << "[" << LogTime << "]  "
                     << "线程:" << threadId_ << text << LogEnd;
}

void SyncWorker::Run(size_t slot) {
    run_->SetThreadId(slot, threadId_);
    WriteStateLine("开始运行...");
    // First the folders in which the analysis saw leftovers of interrupted copies.
    while (const std::string* folder = run_->NextLeftoverFolder()) {
        if (run_->StopRequested()) break;
        RemoveLeftovers(*folder);
        run_->AddFlushHandles(TakeFlushHandles());
    }
    while (!run_->StopRequested()) {
        SyncOperation* record = nullptr;
        const long index = run_->ClaimNext(record);
        if (index < 0) {
            if (run_->ListComplete()) break;
            run_->IdleWait();
            continue;
        }
        bool succeeded = false;
        if (run_->AwaitDependency(index)) {
            succeeded = ExecuteOperation(record);
        } else {  // its folder could not be made (or the sync is being torn down)
            WriteLine(*record, SyncOperationText(record->operation), false);
        }
        run_->Finish(index, succeeded);
        run_->AddFlushHandles(TakeFlushHandles());  // a file system met for the first time
        run_->AddUnfinishedFolders(TakeUnfinishedFolders());
        if (TakePosixAclLoss()) run_->NoteAclsNotKept();
    }
    WriteStateLine("正常退出...");
    run_->AddFlushHandles(TakeFlushHandles());
    ReleaseLog(run_->Settings().logName);
    log_ = nullptr;
    run_->WorkerFinished(threadId_);
}

bool SyncWorker::ExecuteOperation(const SyncOperation* record) {
    if (!record) return false;
    const char* text = "";
    const bool succeeded = Perform(*record, text);
    WriteLine(*record, text, succeeded);
    return succeeded;
}

bool SyncWorker::Perform(const SyncOperation& record, const char*& text) {
    text = SyncOperationText(record.operation);
    const uint32_t op = record.operation;
    if (op & OP_DELETE_FILE) return RemoveFile(record.targetPath);
    if (op & OP_DELETE_FOLDER) return RemoveFolderRecord(record);
    if (op & OP_CREATE_FOLDER) return MakeFolderRecord(record);
    if (op & OP_SYNC_FILE) return CopyOneFile(record.sourcePath, record.targetPath, window_);
    if (op & OP_SYNC_ATTRIBUTES) {
        return CarryMode(record.targetPath, record.sourceEntry, record.sourcePath);
    }
    if (op & OP_SYNC_TIME) return SetTimesRecord(record);
    return false;
}

// A folder that is already there (made by another sync, or under a name that a case-insensitive
// target folds together with this one) is what the record asks for.
bool SyncWorker::MakeFolderRecord(const SyncOperation& record) {
    const std::string source = record.sourcePath;
    const std::string target = record.targetPath;
    return MakeFolder(&source, target) || IsFolderItem(target);
}

// Whatever the outcome, folders may have gone: the workers' kept folder handles are given up.
bool SyncWorker::RemoveFolderRecord(const SyncOperation& record) {
    const SyncSettings& settings = run_->Settings();
    const bool removed =
        RemoveFolderTree(record.targetPath, settings.fileFilters, settings.folderFilters);
    run_->FolderDeleted();
    return removed;
}

// The analysis has put the source's creation time as the comparison sees it into the record.
bool SyncWorker::SetTimesRecord(const SyncOperation& record) {
    const FindData& entry = record.sourceEntry;
    return SetTimes(record.targetPath, &entry.creationTime, &entry.lastAccessTime,
                    &entry.lastWriteTime);
}

void SyncWorker::WriteLine(const SyncOperation& record, const char* text, bool succeeded) {
    if (succeeded) {
        if (!details_ || details_->load(std::memory_order_relaxed) == 0) return;
        LockedLine(log_) << "RGB(0,0,255)"
                         << "线程:" << threadId_ << " 路径:" << record.targetPath
                         << " 执行操作:" << text << "  成功" << LogEnd;
    } else {
        LockedLine(log_) << "RGB(255,0,0)"
                         << "线程:" << threadId_ << "  路径:" << record.targetPath
                         << "  执行操作:" << text << "  失败" << LogEnd;
    }
}
