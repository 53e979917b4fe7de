#include "engine/copy_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/copy_chunks.h"
#include "engine/copy_target.h"
#include "engine/deferred_closer.h"
#include "engine/sync_operation.h"
#include "engine/target_folders.h"
#include "log/held_log_stream.h"
#include "log/log_stream.h"
#include "platform/file_copy_support.h"
#include "platform/file_info.h"
#include "platform/posix_acl.h"
#include "platform/process_limits.h"
#include "platform/system_error.h"

namespace {

constexpr const char* COPY_LOG_NAME = "CopyFile";
constexpr const char* MODULE_PATH = "engine/copy_file.cpp";
constexpr unsigned SOURCE_STAT_MASK = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE |
                                      STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_CTIME |
                                      STATX_BTIME;
// How many target devices a thread remembers the kind of (WritesBack).
constexpr size_t MAX_DEVICES_KNOWN = 16;

// The process's reference to the "CopyFile" stream, kept until the process ends (tests release
// it between cases with ReleaseCopyLog, and the next record acquires it anew). Every copy asks
// for it, on every worker at once: once held, it is read without the lock, so that the workers
// do not meet at one lock per file.
class CopyLogHolder {
public:
    CopyLogHolder() : stream_(COPY_LOG_NAME, LOG_FILE) { current_.store(stream_.get()); }

    LogStream* Get() {
        if (LogStream* held = current_.load(std::memory_order_acquire)) return held;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!stream_) stream_ = HeldLogStream(COPY_LOG_NAME, LOG_FILE);
        current_.store(stream_.get(), std::memory_order_release);
        return stream_.get();
    }
    // Only while no copy runs (ReleaseCopyLog), so no copy still uses the stream.
    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        current_.store(nullptr, std::memory_order_release);
        stream_.Release();
    }

private:
    std::mutex mutex_;
    HeldLogStream stream_;
    std::atomic<LogStream*> current_{nullptr};
};

std::atomic<bool> g_copyLogUsed{false};

CopyLogHolder& CopyLog() {
    // Thread-safe first use: concurrent first copies acquire once. Never destroyed: a worker left
    // running by a teardown may still copy while the process exits.
    static CopyLogHolder* holder = [] {
        g_copyLogUsed.store(true);
        return new CopyLogHolder;
    }();
    return *holder;
}

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    void Release() { fd_ = -1; }

private:
    int fd_;
};

// The errno of the calling thread's last failed copy (LastCopyError).
thread_local int t_copyError = 0;

// One record without a path: "... Content:" + content; error is the failure's errno.
void Record(LogStream* log, int number, const char* content, int error) {
    t_copyError = error;
    LogLine& line = log->Lock();
    BeginRecord(line, LEVEL_INFO, MODULE_PATH, number) << content << LogEnd;
    log->Unlock();
}

// One record naming a path and the system's reason.
void Record(LogStream* log, int number, const char* content, const std::string& path, int error) {
    t_copyError = error;
    LogLine& line = log->Lock();
    BeginRecord(line, LEVEL_INFO, MODULE_PATH, number)
        << content << path << " 原因:" << SystemErrorText(error) << LogEnd;
    log->Unlock();
}

bool AccessRefused(int error) {
    return error == EACCES || error == EPERM;
}

// A target that cannot be made or replaced: refused access gives record 418 (the folder takes no
// new file, and the target itself could not be written either), any other failure record 446.
void RecordTargetFailure(LogStream* log, const std::string& targetPath, int error) {
    if (AccessRefused(error)) {
        Record(log, 418, "CreateFile  移除目标文件只读属性后 创建目的文件失败:", targetPath, error);
    } else {
        Record(log, 446, "CreateFile  创建目的文件失败:", targetPath, error);
    }
}

// Opens the source for reading without following a link and without waiting on a pipe;
// O_NOATIME where the caller may use it (noAtime tells whether it could). The descriptor, or
// -errno.
int OpenSource(const CopySource& source, bool& noAtime) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    noAtime = true;
    int fd = openat(source.dir, source.name.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) {  // not the owner
        noAtime = false;
        fd = openat(source.dir, source.name.c_str(), flags);
    }
    return fd >= 0 ? fd : -errno;
}

timespec ToTimespec(const statx_timestamp& t) {
    timespec result{};
    result.tv_sec = static_cast<time_t>(t.tv_sec);
    result.tv_nsec = static_cast<long>(t.tv_nsec);
    return result;
}

// The source's owner and mode onto the file, the mode after the owner (a change of owner clears
// the set-id bits). A new file mostly has the owner already, and an unnamed one was made with
// the source's permission bits: the file is looked at once, and what it already has is left as
// it is. A mode with set-id bits is always set. The look also tells the file's device, which is
// returned (none when the file could not be looked at).
std::optional<dev_t> CarryOwnerAndMode(int targetFd, const struct statx& before) {
    struct statx now {};
    const bool known =
        statx(targetFd, "", AT_EMPTY_PATH, STATX_UID | STATX_GID | STATX_MODE, &now) == 0;
    const bool ownerThere = known && now.stx_uid == before.stx_uid && now.stx_gid == before.stx_gid;
    const bool ownerCarried = ownerThere || CarryOwner(targetFd, before.stx_uid, before.stx_gid);
    const mode_t mode = CarriedMode(before.stx_mode, ownerCarried);
    if (!ownerThere || (mode & 06000) || (now.stx_mode & 07777) != mode) fchmod(targetFd, mode);
    if (!known) return std::nullopt;
    return makedev(now.stx_dev_major, now.stx_dev_minor);
}

// Extended attributes, creation time, owner and mode onto the file whose content is complete.
// Failures leave the property as it is, as a failed attribute change of an overwritten file
// would. targetWithoutAcl: the target is known to have no ACL. Returns the target's device,
// where it was seen.
std::optional<dev_t> CarryAttributes(int sourceFd, int targetFd, const struct statx& before,
                                     bool targetWithoutAcl = false) {
    SourceAttributeNames seen;  // whether a recorded creation time and an ACL came along
    CopyUserAttributes(sourceFd, targetFd, &seen);
    if (!seen.creationTimeCopied && (before.stx_mask & STATX_BTIME)) {
        WriteCreationTimeFd(targetFd,
                            FileTimeFromUnix(before.stx_btime.tv_sec, before.stx_btime.tv_nsec));
    }
    const std::optional<dev_t> device = CarryOwnerAndMode(targetFd, before);
    // After the mode, which rewrites an ACL's mask. Whether the source has one, its listed names
    // tell: an ACL given to it later changes its change time, as SourceUnchanged compares.
    CarryPosixAcls(sourceFd, targetFd, {seen.listed && !seen.accessAcl, targetWithoutAcl});
    return device;
}

// The times onto the file, last. The source's modification time is the one it had when the
// copy began, so a source changed during the copy still looks different from its copy at the
// next analysis; the access time is `accessed`, the one the source has once it has been read.
void CarryTimes(int targetFd, const struct statx& before, const statx_timestamp& accessed) {
    timespec times[2] = {ToTimespec(accessed), ToTimespec(before.stx_mtime)};
    futimens(targetFd, times);
}

bool RecordChunkFailure(LogStream* log, const ChunkResult& result, const std::string& sourcePath,
                        const std::string& targetPath) {
    if (result.stopped) {
        Record(log, 522, "CopyFile  复制已中止:", targetPath, ECANCELED);
    } else if (result.readFailed) {
        Record(log, 520, "ReadFile  读取源文件失败:", sourcePath,
               result.error != 0 ? result.error : ENODATA);
    } else if (result.writeFailed) {
        Record(log, 521, "WriteFile  写入目的文件失败:", targetPath, result.error);
    } else {
        return false;
    }
    return true;
}

// What one copy works with: the open source and its status, the target's folder handle and name.
struct CopyJob {
    LogStream* log;
    const std::string& sourcePath;
    const std::string& targetPath;
    int sourceFd;
    bool noAtime;  // the source was opened with O_NOATIME
    struct statx st;
    int dir;
    const std::string& name;
    const MessageTargetPtr& progressWindow;
    const std::atomic<bool>* stopRequested;
    bool folderWithoutDefaultAcl = false;  // a new file there inherits no ACL (PendingSlot)
};

// A link source becomes a link with the same target text, owner and times, replacing the target.
bool CopyLink(LogStream* log, const CopySource& source, const std::string& targetPath, int dir,
              const std::string& name, const MessageTargetPtr& progressWindow, int openError) {
    std::string linkText;
    if (ReadLinkTarget(source.dir, source.name.c_str(), linkText) != 0) {
        Record(log, 372, "CreateFile  打开源文件失败:", source.path, openError);
        return false;
    }
    struct statx st {};
    if (statx(source.dir, source.name.c_str(), AT_SYMLINK_NOFOLLOW, SOURCE_STAT_MASK, &st) != 0) {
        Record(log, 386, "GetFileSize  取源文件大小失败", errno);
        return false;
    }
    if (dir < 0) {
        Record(log, 446, "CreateFile  创建目的文件失败:", targetPath, -dir);
        return false;
    }
    TargetReplacement target(dir, name);
    if (int error = target.Check()) {
        Record(log, 446, "CreateFile  创建目的文件失败:", targetPath, error);
        return false;
    }
    TempResult temp = target.CreateLink(linkText);
    if (temp.error != 0) {
        RecordTargetFailure(log, targetPath, temp.error);
        return false;
    }
    if (progressWindow) progressWindow->Post(WM_COPY_PROGRESS, linkText.size(), 0);
    CarryOwnerAt(dir, target.TempName().c_str(), st.stx_uid, st.stx_gid);
    timespec times[2] = {ToTimespec(st.stx_atime), ToTimespec(st.stx_mtime)};
    utimensat(dir, target.TempName().c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (int error = target.Commit()) {
        RecordTargetFailure(log, targetPath, error);
        return false;
    }
    return true;
}

// Whether the process may write a file of this size at all (RLIMIT_FSIZE, as the process has
// read it once); a target that cannot take the whole size fails before anything is written.
bool FitsFileSizeLimit(uint64_t size) {
    return size <= FileSizeLimit();
}

// Fewer blocks than bytes: the source may have holes worth keeping.
bool MayHaveHoles(const struct statx& st) {
    return (st.stx_mask & STATX_BLOCKS) && st.stx_blocks * 512 < st.stx_size;
}

// The content into a new file. Its size grows with the data written: space is reserved ahead
// without extending the size, so that a file whose data has not reached the disk never shows
// the full size. A file that ends in a hole gets its size after its data is on disk.
bool WriteContent(const CopyJob& job, int fd) {
    const uint64_t size = job.st.stx_size;
    const bool keepHoles = MayHaveHoles(job.st);
    if (!keepHoles && size > COPY_CHUNK_SIZE) {
        fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));  // a hint; writes report
    }
    const ChunkResult chunks =
        CopyChunks(job.sourceFd, fd, size, job.progressWindow, job.stopRequested, keepHoles);
    if (RecordChunkFailure(job.log, chunks, job.sourcePath, job.targetPath)) return false;
    if (chunks.end < size) {
        fdatasync(fd);
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            Record(job.log, 469, "SetEndOfFile  分配目的文件空间失败", errno);
            return false;
        }
    }
    return true;
}

// Whether the source still is what the copy began with: its size, modification and change
// time. A file that changed while it was read may have given a mix of old and new content. The
// same look gives the source's access time now, into `accessed`, unless the copy read it with
// O_NOATIME, which left the time it had when the copy began (in `before`).
bool SourceUnchanged(const CopyJob& job, statx_timestamp& accessed) {
    const int sourceFd = job.sourceFd;
    const struct statx& before = job.st;
    struct statx now {};
    const unsigned mask = STATX_SIZE | STATX_MTIME | STATX_CTIME | (job.noAtime ? 0 : STATX_ATIME);
    accessed = before.stx_atime;
    if (statx(sourceFd, "", AT_EMPTY_PATH, mask, &now) != 0) return false;
    if (!job.noAtime && (now.stx_mask & STATX_ATIME)) accessed = now.stx_atime;
    auto same = [](const statx_timestamp& a, const statx_timestamp& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.stx_size == before.stx_size && same(now.stx_mtime, before.stx_mtime) &&
           same(now.stx_ctime, before.stx_ctime);
}

// Whether the file system of `device` writes data back to a disk, so that starting the
// write-back of a copy helps the flush that it waits for. A file system in memory (tmpfs,
// ramfs) has nothing to write back. Asked once per device and thread, through fd, a file on it.
bool WritesBack(dev_t device, int fd) {
    thread_local std::vector<std::pair<dev_t, bool>> known;
    for (const auto& [seen, writes] : known) {
        if (seen == device) return writes;
    }
    struct statfs fs {};
    const bool writes =
        fstatfs(fd, &fs) != 0 || (fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC);
    if (known.size() < MAX_DEVICES_KNOWN) known.emplace_back(device, writes);
    return writes;
}

std::atomic<uint64_t> g_partlyRewritten{0};

// No temporary file can be made in the target's folder (refused with `refusal`): the existing
// target is written in place, once cleared of its read-only mode if it has to be. Nothing about
// the folder changes. A file with other hard links is never written through (they would change
// too). The target is emptied and its recorded creation time removed before the data goes in,
// so that a copy cut short leaves a file that differs from the source in size, modification and
// creation time, which the next analysis copies again; its data is on disk before it takes the
// source's times.
bool WriteInPlace(const CopyJob& job, int refusal) {
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(job.dir, job.name.c_str(), flags);
    int error = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd < 0 && AccessRefused(error) &&
        fstatat(job.dir, job.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        fchmodat(job.dir, job.name.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
        fd = openat(job.dir, job.name.c_str(), flags);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {  // a link in the target's place cannot be written through
        RecordTargetFailure(job.log, job.targetPath, error == ELOOP ? refusal : error);
        return false;
    }
    FdGuard guard(fd);
    if (fstat(fd, &st) != 0 || st.st_nlink > 1) {
        Record(job.log, 524, "CreateFile  目标文件有多个硬链接,不能直接改写:", job.targetPath,
               refusal);
        return false;
    }
    Record(job.log, 523, "CreateFile  无法在目录中创建临时文件,直接改写目标文件:", job.targetPath,
           refusal);
    if (ftruncate(fd, 0) != 0) {
        Record(job.log, 469, "SetEndOfFile  分配目的文件空间失败", errno);
        return false;
    }
    fremovexattr(fd, CREATION_TIME_XATTR);
    const ChunkResult chunks =
        CopyChunks(job.sourceFd, fd, job.st.stx_size, job.progressWindow, job.stopRequested);
    int failure = RecordChunkFailure(job.log, chunks, job.sourcePath, job.targetPath)
                      ? (chunks.stopped ? ECANCELED : chunks.error)
                      : 0;
    if (failure == 0 && fdatasync(fd) != 0) {
        failure = errno;
        Record(job.log, 526, "FlushFileBuffers  目标文件未能写入磁盘:", job.targetPath, failure);
    }
    statx_timestamp accessed{};
    if (failure == 0 && !SourceUnchanged(job, accessed)) {
        failure = EAGAIN;
        Record(job.log, 527, "CopyFile  源文件在复制过程中被修改:", job.sourcePath, failure);
    }
    if (failure != 0) {
        g_partlyRewritten.fetch_add(1);
        Record(job.log, 525,
               "CopyFile  直接改写未完成,目标文件已部分改写,下次同步将重新复制:", job.targetPath,
               failure);
        return false;
    }
    CarryAttributes(job.sourceFd, fd, job.st);
    CarryTimes(fd, job.st, accessed);
    return true;
}

// One attempt at a copy through a temporary file. Complete: the content and properties are in,
// ready to take the target's name, and the source is still what the copy began with.
enum class Attempt { Complete, Failed, SourceChanged };

// targetDevice: the temporary file's device, where it was seen.
Attempt CopyThroughTemp(CopyJob& job, int tempFd, std::optional<dev_t>& targetDevice) {
    if (!WriteContent(job, tempFd)) return Attempt::Failed;
    targetDevice = CarryAttributes(job.sourceFd, tempFd, job.st, job.folderWithoutDefaultAcl);
    statx_timestamp accessed{};
    if (!SourceUnchanged(job, accessed)) return Attempt::SourceChanged;
    CarryTimes(tempFd, job.st, accessed);
    return Attempt::Complete;
}

// Reads the source's status anew and rewinds it, for a second attempt.
bool RestartSource(CopyJob& job) {
    return lseek(job.sourceFd, 0, SEEK_SET) == 0 &&
           statx(job.sourceFd, "", AT_EMPTY_PATH, SOURCE_STAT_MASK, &job.st) == 0 &&
           S_ISREG(job.st.stx_mode);
}

bool CopyRegularFile(CopyJob& job, PendingSlot* pending) {
    // A target that the analysis did not see is not looked for: the copy goes into an unnamed
    // file, which its publication links in (or, should a target have appeared, puts over it).
    const bool targetNew = pending && pending->targetNew;
    // A source that changes while it is copied is copied once more; a second change fails.
    for (int attempt = 0;; ++attempt) {
        TargetReplacement target(job.dir, job.name);
        if (int error = targetNew ? 0 : target.Check()) {
            Record(job.log, 446, "CreateFile  创建目的文件失败:", job.targetPath, error);
            return false;
        }
        if (!FitsFileSizeLimit(job.st.stx_size)) {
            Record(job.log, 469, "SetEndOfFile  分配目的文件空间失败", EFBIG);
            return false;
        }
        TempResult temp = target.CreateFile(static_cast<mode_t>(job.st.stx_mode));
        if (temp.fd < 0) {
            if (AccessRefused(temp.error)) {
                if (targetNew) target.Check();  // whether a target can be written in place
                if (target.Exists()) return WriteInPlace(job, temp.error);
            }
            RecordTargetFailure(job.log, job.targetPath, temp.error);
            return false;
        }
        FdGuard tempGuard(temp.fd);
        std::optional<dev_t> device;
        const Attempt result = CopyThroughTemp(job, temp.fd, device);
        if (result == Attempt::Failed) return false;
        if (result == Attempt::SourceChanged) {
            if (attempt == 0 && RestartSource(job)) continue;
            Record(job.log, 527, "CopyFile  源文件在复制过程中被修改:", job.sourcePath, EAGAIN);
            return false;
        }
        if (pending) {
            // The name waits for the data to be durable: the caller publishes it later. Its
            // write-back starts now, so that the flush it waits for finds it under way (on a
            // file system that writes back at all).
            if (!device || WritesBack(*device, temp.fd)) {
                sync_file_range(temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            if (int error = target.Keep(temp.fd, pending->folder)) {
                RecordTargetFailure(job.log, job.targetPath, error);
                return false;
            }
            tempGuard.Release();
            pending->copy = std::make_unique<PendingDiskCopy>(std::move(target), job.targetPath,
                                                              pending->closer);
            return true;
        }
        if (fdatasync(temp.fd) != 0) {
            Record(job.log, 526, "FlushFileBuffers  目标文件未能写入磁盘:", job.targetPath, errno);
            return false;
        }
        if (int error = target.Commit()) {
            RecordTargetFailure(job.log, job.targetPath, error);
            return false;
        }
        return true;
    }
}

}  // namespace

bool CopyFileInto(const CopySource& source, int targetDir, const std::string& targetName,
                  const std::string& targetPath, const MessageTargetPtr& progressWindow,
                  const std::atomic<bool>* stopRequested, PendingSlot* pending) {
    LogStream* log = CopyLog().Get();
    t_copyError = 0;
    const std::string& sourcePath = source.path;
    if (source.dir < 0) {  // a link on the way below the source root (ELOOP) reads nothing
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath, -source.dir);
        return false;
    }
    bool noAtime = false;
    const int sourceFd = OpenSource(source, noAtime);
    if (sourceFd == -ELOOP) {
        return CopyLink(log, source, targetPath, targetDir, targetName, progressWindow, ELOOP);
    }
    if (sourceFd < 0) {
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath, -sourceFd);
        return false;
    }
    FdGuard sourceGuard(sourceFd);
    CopyJob job{log, sourcePath, targetPath, sourceFd,       noAtime,
                {},  targetDir,  targetName, progressWindow, stopRequested};
    job.folderWithoutDefaultAcl = pending && pending->folderWithoutDefaultAcl;
    if (statx(sourceFd, "", AT_EMPTY_PATH, SOURCE_STAT_MASK, &job.st) != 0) {
        Record(log, 386, "GetFileSize  取源文件大小失败", errno);
        return false;
    }
    if (!S_ISREG(job.st.stx_mode)) {  // a folder, pipe, socket or device is not copied
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath,
               S_ISDIR(job.st.stx_mode) ? EISDIR : EINVAL);
        return false;
    }
    if (targetDir < 0) {
        Record(log, 446, "CreateFile  创建目的文件失败:", targetPath, -targetDir);
        return false;
    }
    // O_NONBLOCK stays on: the chunk loop makes the source wait only once a read finds no data
    // ready (engine/copy_chunks.h).
    // A file of one chunk is read with one request: a read-ahead hint would change nothing.
    if (job.st.stx_size > COPY_CHUNK_SIZE) posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return CopyRegularFile(job, pending);
}

bool CopyFileInto(const std::string& sourcePath, int targetDir, const std::string& targetName,
                  const std::string& targetPath, const MessageTargetPtr& progressWindow,
                  const std::atomic<bool>* stopRequested, PendingSlot* pending) {
    const int dir = open(ParentOf(sourcePath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int folder = dir >= 0 ? dir : -errno;
    const std::string name = NameOf(sourcePath);
    const bool copied = CopyFileInto(CopySource{folder, name, sourcePath}, targetDir, targetName,
                                     targetPath, progressWindow, stopRequested, pending);
    if (dir >= 0) close(dir);
    return copied;
}

bool CopyFileWithProgress(const std::string& sourcePath, const std::string& targetPath,
                          const MessageTargetPtr& progressWindow,
                          const std::atomic<bool>* stopRequested) {
    const int dir = open(ParentOf(targetPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool copied = CopyFileInto(sourcePath, dir >= 0 ? dir : -errno, NameOf(targetPath),
                                     targetPath, progressWindow, stopRequested);
    if (dir >= 0) close(dir);
    return copied;
}

PendingDiskCopy::PendingDiskCopy(TargetReplacement target, std::string targetPath,
                                 std::shared_ptr<DeferredCloser> closer)
    : target_(std::move(target)), targetPath_(std::move(targetPath)), closer_(std::move(closer)) {}

PendingDiskCopy::~PendingDiskCopy() = default;

int PendingDiskCopy::Publish() {
    int replaced = -1;
    const int error = target_.Commit(closer_ ? &replaced : nullptr);
    if (error != 0) RecordTargetFailure(CopyLog().Get(), targetPath_, error);
    if (closer_) closer_->Give(replaced);
    return error;
}

void PendingDiskCopy::Discard(int error) {
    Record(CopyLog().Get(), 528,
           "FlushFileBuffers  数据未能写入磁盘,目标文件保持原样:", targetPath_, error);
}

uint64_t PartlyRewrittenCopies() {
    return g_partlyRewritten.load();
}

int LastCopyError() {
    return t_copyError;
}

void ReleaseCopyLog() {
    if (g_copyLogUsed.load()) CopyLog().Release();  // never acquired: nothing to release
}
