#include "engine/sync_worker.h"

#include <sys/stat.h>

#include "engine/copy_leftover.h"
#include "engine/sync_run.h"
#include "log/log_stream.h"
#include "platform/thread_id.h"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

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
    }
    WriteStateLine("正常退出...");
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
    if (op & OP_SYNC_FILE) return CopyRecord(record);
    if (op & OP_SYNC_ATTRIBUTES)
        return SetAttributes(record.targetPath, record.sourceEntry.attributes);
    if (op & OP_SYNC_TIME) return SetTimesRecord(record);
    return false;
}

// A folder that is already there (made by another sync, or under a name that a case-insensitive
// target folds together with this one) is what the record asks for.
bool SyncWorker::MakeFolderRecord(const SyncOperation& record) {
    const std::string source = record.sourcePath;
    const std::string target = record.targetPath;
    if (MakeFolder(&source, target)) return true;
    struct stat st {};
    return lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Before its first copy into an existing folder, a worker clears the leftovers that interrupted
// copies left there.
bool SyncWorker::CopyRecord(const SyncOperation& record) {
    std::string folder = FolderOf(record.targetPath);
    if (run_->FirstCopyInto(folder)) RemoveStaleLeftovers(folder);
    return CopyOneFile(record.sourcePath, record.targetPath, window_);
}

// Leftovers are not listed, so they would keep their folder from being removed: when the
// removal fails and leftovers were found below, it is tried once more.
bool SyncWorker::RemoveFolderRecord(const SyncOperation& record) {
    const SyncSettings& settings = run_->Settings();
    if (RemoveFolderTree(record.targetPath, settings.fileFilters, settings.folderFilters)) {
        return true;
    }
    if (RemoveStaleLeftoversBelow(record.targetPath) == 0) return false;
    return RemoveFolderTree(record.targetPath, settings.fileFilters, settings.folderFilters);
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
