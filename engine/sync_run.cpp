#include "engine/sync_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "engine/disk_file.h"
#include "engine/operation_codes.h"
#include "engine/versions_run.h"
#include "log/log_stream.h"
#include "platform/posix_acl.h"
#include "platform/process_limits.h"
#include "platform/system_error.h"

namespace {

constexpr auto IDLE_WAIT = std::chrono::milliseconds(500);
constexpr const char* CLOSING_LINE = "________________________________________\n";

// Whether path lies below folder (a folder's targetPath has no trailing '/').
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool Settled(uint32_t state) {
    return state == OPSTATE_DONE || state == OPSTATE_FAILED;
}

// Half the descriptor limit for the pending copies of all workers (a descriptor each, and one
// per folder they are in), at least a few and at most a few thousand per worker.
size_t PendingCopyLimitFor(int workers) {
    constexpr size_t MINIMUM = 16;
    constexpr size_t MAXIMUM = 4096;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return MINIMUM;
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? MAXIMUM * 1024 : limit.rlim_cur;
    const size_t share = soft / 2 / static_cast<size_t>(std::max(workers, 1));
    return std::clamp<size_t>(share, MINIMUM, MAXIMUM);
}

// The folder that holds path: everything before its last '/' (a view into path).
std::string_view FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(path).substr(0, slash);
}

// The mode change of a folder on both sides, which the analysis puts before what it plans inside.
bool IsFolderAttributes(const SyncOperation& record) {
    return (record.operation & OP_SYNC_ATTRIBUTES) &&
           (record.sourceEntry.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

SyncRun::SyncRun(SyncSettings settings)
    : settings_(std::move(settings)),
      pendingCopyLimit_(PendingCopyLimitFor(settings_.threadCount)),
      running_(settings_.threadCount),
      ids_(static_cast<size_t>(settings_.threadCount), 0),
      left_(static_cast<size_t>(settings_.threadCount), false) {
    ComputeDependencies();
    ReserveDescriptors();
}

// Room for the pending copies of all workers and the folders they keep open, before they start.
// Growing the table costs a wait of its own, so a run with few copies leaves it as it is, and so
// does one that fits the table the program made at its start (STARTING_DESCRIPTORS).
void SyncRun::ReserveDescriptors() {
    constexpr size_t FEW = 256;
    size_t copies = 0;
    for (const SyncOperation& record : List()) {
        if (record.operation & OP_SYNC_FILE) ++copies;
    }
    if (copies < FEW) return;
    const size_t workers = static_cast<size_t>(std::max(settings_.threadCount, 1));
    ReserveDescriptorTable(std::min(pendingCopyLimit_ * workers, copies) * 2 + FEW +
                           DeferredCloser::MAX_QUEUED);
}

// One pass with a stack of the open folder creations: a creation stays open while the records
// that follow lie inside it. Each record is pushed and popped at most once. Deletions are
// remembered by path, so that a later record on the same path finds the last one.
void SyncRun::ComputeDependencies() {
    const OperationList& list = *settings_.list;
    dependsOn_.assign(list.size(), Dependencies{});
    std::vector<int32_t> open;
    std::unordered_map<std::string, int32_t> deletions;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string path = list[i].targetPath;
        while (!open.empty() &&
               !IsInside(path, list[static_cast<size_t>(open.back())].targetPath)) {
            open.pop_back();
        }
        if (!open.empty()) {
            dependsOn_[i].folder = open.back();
            dependsOn_[static_cast<size_t>(open.back())].awaited = true;
        }
        if (!deletions.empty()) {
            auto found = deletions.find(path);
            if (found != deletions.end()) {
                dependsOn_[i].deletion = found->second;
                dependsOn_[static_cast<size_t>(found->second)].awaited = true;
            }
        }
        if ((list[i].operation & OP_CREATE_FOLDER) || IsFolderAttributes(list[i])) {
            open.push_back(static_cast<int32_t>(i));
        }
        if (IsDeletion(list[i].operation)) deletions[path] = static_cast<int32_t>(i);
    }
}

void SyncRun::Begin(HeldLogStream log, StopwatchHandle stopwatch) {
    std::lock_guard<std::mutex> guard(lock_);
    log_ = std::move(log);
    stopwatch_ = stopwatch;
}

long SyncRun::ClaimNext(SyncOperation*& record) {
    std::lock_guard<std::mutex> guard(lock_);
    OperationList& list = *settings_.list;
    const long n = static_cast<long>(list.size());
    auto take = [&](long i) {
        uint32_t expected = OPSTATE_PENDING;
        return list[static_cast<size_t>(i)].state.compare_exchange_strong(expected, OPSTATE_TAKEN);
    };
    long found = -1;
    for (long i = cursor_; i < n && found < 0; ++i) {
        if (take(i)) found = i;
    }
    for (long i = 0; i < cursor_ && found < 0; ++i) {
        if (take(i)) found = i;
    }
    if (found < 0) {
        record = nullptr;
        return -1;
    }
    record = &list[static_cast<size_t>(found)];
    cursor_ = cursor_ == n - 1 ? 0 : cursor_ + 1;
    return found;
}

bool SyncRun::Take(long index) {
    uint32_t expected = OPSTATE_PENDING;
    return List()[static_cast<size_t>(index)].state.compare_exchange_strong(expected,
                                                                            OPSTATE_TAKEN);
}

// Whether record `index` still has to wait for the deletion in its way.
bool SyncRun::WaitsForDeletion(long index) const {
    const long deletion = dependsOn_[static_cast<size_t>(index)].deletion;
    return deletion >= 0 && !Settled(List()[static_cast<size_t>(deletion)].state.load());
}

// Whether record `index` may join a run in `folder` whose records wait for nothing but
// `dependency` (a folder creation or mode change, or -1): waited for by none, and waiting for
// nothing else.
bool SyncRun::JoinsRun(long index, long dependency, std::string_view folder) const {
    const Dependencies& own = dependsOn_[static_cast<size_t>(index)];
    if (own.awaited || own.folder != dependency) return false;
    if (WaitsForDeletion(index)) return false;
    const std::string path = List()[static_cast<size_t>(index)].targetPath.str();
    return FolderOf(path) == folder;
}

// The run's length is bounded by a share of the records from its first on, so that the last
// records of the list still spread over the workers.
SyncRun::Claim SyncRun::ClaimRun(long runsPerWorker) {
    std::lock_guard<std::mutex> guard(lock_);
    const long n = static_cast<long>(List().size());
    long first = -1;
    for (long i = cursor_; i < n && first < 0; ++i) {
        if (Take(i)) first = i;
    }
    for (long i = 0; i < cursor_ && first < 0; ++i) {
        if (Take(i)) first = i;
    }
    if (first < 0) return Claim{};
    long end = first + 1;
    const SyncOperation& head = List()[static_cast<size_t>(first)];
    const Dependencies& headWaits = dependsOn_[static_cast<size_t>(first)];
    // A run of records beside the first in its folder, or, after a folder's creation (or mode
    // change) that others wait for, of the records directly inside that folder: its worker
    // executes it first, so that they find it settled and nobody waits for a run to reach it.
    const bool opensFolder = (head.operation & OP_CREATE_FOLDER) || IsFolderAttributes(head);
    if ((!headWaits.awaited || opensFolder) && !WaitsForDeletion(first)) {
        const long shares = std::max(settings_.threadCount, 1) * std::max(runsPerWorker, 1L);
        const long limit = first + std::clamp((n - first) / shares, 1L, MAX_RUN);
        const std::string headPath = head.targetPath.str();
        const long dependency = headWaits.awaited ? first : headWaits.folder;
        const std::string_view folder = headWaits.awaited ? headPath : FolderOf(headPath);
        while (end < std::min(limit, n) && JoinsRun(end, dependency, folder) && Take(end)) ++end;
    }
    cursor_ = end == n ? 0 : end;
    return Claim{first, end};
}

void SyncRun::GiveBack(long from, long end) {
    for (long i = from; i < end; ++i) List()[static_cast<size_t>(i)].state.store(OPSTATE_PENDING);
}

long SyncRun::DependencyOf(long index) const {
    return index >= 0 && static_cast<size_t>(index) < dependsOn_.size()
               ? dependsOn_[static_cast<size_t>(index)].folder
               : -1;
}

long SyncRun::DeletionBefore(long index) const {
    return index >= 0 && static_cast<size_t>(index) < dependsOn_.size()
               ? dependsOn_[static_cast<size_t>(index)].deletion
               : -1;
}

// Waits until record `index` is done or failed (or a stop is asked for); true when it is done.
bool SyncRun::AwaitSettled(long index) {
    const std::atomic<uint32_t>& state = List()[static_cast<size_t>(index)].state;
    uint32_t seen = state.load();
    if (!Settled(seen)) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] {
            seen = state.load();
            return Settled(seen) || StopRequested();
        });
    }
    return seen == OPSTATE_DONE;
}

// A failed deletion does not stop the record: it reports its own failure (a copy onto a folder
// that is still there explains it in the copy log), or succeeds if the item has gone meanwhile.
bool SyncRun::AwaitDependency(long index) {
    if (const long deletion = DeletionBefore(index); deletion >= 0) {
        AwaitSettled(deletion);
        if (StopRequested()) return false;
    }
    const long folder = DependencyOf(index);
    if (folder < 0) return true;
    const bool done = AwaitSettled(folder);
    if (List()[static_cast<size_t>(folder)].operation & OP_CREATE_FOLDER) return done;
    return !StopRequested();  // a failed mode change left the folder as it was
}

void SyncRun::Finish(long index, bool succeeded) {
    SyncOperation& record = List()[static_cast<size_t>(index)];
    record.state.store(succeeded ? OPSTATE_DONE : OPSTATE_FAILED);
    if ((record.operation & OP_CREATE_FOLDER) || IsDeletion(record.operation) ||
        IsFolderAttributes(record)) {
        // Taking the lock orders this store before a waiter's next look at the state.
        { std::lock_guard<std::mutex> guard(lock_); }
        changed_.notify_all();
    }
}

void SyncRun::IdleWait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, IDLE_WAIT, [&] { return StopRequested() || ListComplete(); });
}

void SyncRun::WakeIdleWorkers() {
    // Taking the lock orders the flag's store before a waiter's check of it, so no wake-up is lost.
    { std::lock_guard<std::mutex> guard(lock_); }
    changed_.notify_all();
}

bool SyncRun::ListComplete() const {
    return settings_.listComplete && settings_.listComplete->load(std::memory_order_relaxed) != 0;
}

bool SyncRun::Details() const {
    return settings_.details && settings_.details->load(std::memory_order_relaxed) != 0;
}

const std::string* SyncRun::NextLeftoverFolder() {
    std::lock_guard<std::mutex> guard(lock_);
    const std::vector<std::string>& folders = settings_.target.leftoverFolders;
    return nextLeftoverFolder_ < folders.size() ? &folders[nextLeftoverFolder_++] : nullptr;
}

void SyncRun::AddFlushHandles(std::vector<int> handles) {
    if (!handles.empty()) flusher_.Add(std::move(handles));
}

void SyncRun::AddUnfinishedFolders(std::vector<UnfinishedFolder> folders) {
    if (folders.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (UnfinishedFolder& folder : folders) unfinished_.push_back(std::move(folder));
}

// Once for the run, whatever the number of items that lost their ACLs.
void SyncRun::NoteAclsNotKept() {
    LogStream* log = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (aclsNotKept_) return;
        aclsNotKept_ = true;
        log = log_.get();
    }
    if (log) {
        WriteTimedLine(
            log, "RGB(255,0,0)",
            "目标的文件系统不能保存访问控制列表(POSIX ACL),有的项目未带上源的访问控制列表:" +
                settings_.target.root);
    }
}

std::unique_ptr<CDiskFile> SyncRun::MakeFiles() const {
    std::unique_ptr<CDiskFile> files = MakeSyncFiles(settings_.target.files);
    files->SetStopFlag(StopFlag());
    files->SetTargetRoot(settings_.target.root, FolderGeneration());
    files->SetSourceRoot(settings_.target.sourceRoot);
    files->SetVersions(settings_.target.versions);
    files->SetCloser(closer_);
    return files;
}

// Every record has been executed: the folders that kept their owner's rwx while they were
// filled take their own modes, before the flush that puts them on disk. A stopped run leaves
// them so (the next analysis with attributes compared finds them).
void SyncRun::FinishFolders() {
    std::vector<UnfinishedFolder> folders;
    {
        std::lock_guard<std::mutex> guard(lock_);
        folders.swap(unfinished_);
    }
    if (folders.empty() || StopRequested()) return;
    const std::unique_ptr<CDiskFile> files = MakeFiles();
    files->FinishFolders(std::move(folders));
    AddFlushHandles(files->TakeFlushHandles());
    if (TakePosixAclLoss()) NoteAclsNotKept();
}

// A failure means that written data may not have reached the disk: the sync says so before its
// completion line, and the run has failed. 0 or the errno.
int SyncRun::Flush(LogStream* log) {
    if (StopRequested()) {
        flusher_.Stop();
        return 0;
    }
    const int error = flusher_.FlushAtEnd();
    if (error != 0 && log) {
        LockedLine(log) << "RGB(255,0,0)"
                        << "[" << LogTime << "]  "
                        << "同步的内容未能全部写入磁盘:" << settings_.target.root << "  "
                        << SystemErrorText(error) << LogEnd;
    }
    return error;
}

void SyncRun::RequestStop() {
    stop_.store(true);
    flusher_.Stop();
    { std::lock_guard<std::mutex> guard(lock_); }
    changed_.notify_all();
}

void SyncRun::EndEarly(int error, const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (endError_ != 0) return;
        endError_ = error != 0 ? error : EIO;
        endLine_ = line;
    }
    RequestStop();
}

void SyncRun::WorkerFinished(uint32_t threadId) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (uint32_t& id : ids_) {
            if (id == threadId && threadId != 0) {
                id = 0;
                break;
            }
        }
        if (--running_ > 0) return;
    }
    Complete();
}

// The last worker's work: the completion lines and WM_SYNC_DONE, then the run is over. A run
// stopped by teardown did not complete: it only gives back its stopwatch and log reference.
void SyncRun::Complete() {
    HeldLogStream held;
    StopwatchHandle stopwatch = nullptr;
    int endError = 0;
    std::string endLine;
    {
        std::lock_guard<std::mutex> guard(lock_);
        held = std::move(log_);
        stopwatch = stopwatch_;
        endError = endError_;
        endLine = endLine_;
    }
    LogStream* log = held.get();
    FinishFolders();
    VersionsRun* versions = settings_.target.versions.get();
    if (versions) {
        AddFlushHandles(versions->TakeFlushHandles());
        if (!StopRequested()) versions->Prune();
    }
    const int flushError = Flush(log);
    // The files deleted or replaced are freed after the last flush, which then does not wait
    // for their blocks' discards: they hold no name and no data of the target any more.
    closer_->Drain();
    const double ms = StopStopwatch(stopwatch);
    if (!StopRequested() && log) {
        if (versions && versions->Count() > 0) {
            WriteTimedLine(log, "RGB(0,0,0)",
                           std::to_string(versions->Count()) +
                               "个被删除或被替换的文件已移入:" + versions->RunFolder());
        }
        LockedLine(log) << "RGB(0,0,0)"
                        << "[" << LogTime << "]  "
                        << "文件同步已全部完成,总耗时:" << ms / 1000 << "秒..." << LogEnd;
        LockedLine(log) << CLOSING_LINE << LogEnd;
    }
    if (endError != 0 && log) {
        WriteTimedLine(log, "RGB(255,0,0)", endLine);
        LockedLine(log) << CLOSING_LINE << LogEnd;
    }
    held.Release();
    if (endError != 0 && settings_.window) {
        settings_.window->Send(WM_SYNC_DONE, static_cast<WPARAM>(endError), 0);
    } else if (!StopRequested() && settings_.window) {
        settings_.window->Send(WM_SYNC_DONE, static_cast<WPARAM>(flushError), 0);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool SyncRun::Finished() const {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
}

bool SyncRun::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return finished_; });
}

void SyncRun::MarkLeft(size_t slot) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (slot < left_.size()) left_[slot] = true;
    }
    changed_.notify_all();
}

bool SyncRun::WaitLeft(size_t slot, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return slot >= left_.size() || left_[slot]; });
}

void SyncRun::SetThreadId(size_t slot, uint32_t threadId) {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot < ids_.size()) ids_[slot] = threadId;
}
