#include "engine/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "engine/copy_chunks.h"
#include "engine/copy_target.h"
#include "engine/sync_operation.h"
#include "log/log_stream.h"
#include "platform/file_copy_support.h"
#include "platform/file_info.h"
#include "platform/system_error.h"

namespace {

constexpr const char* COPY_LOG_NAME = "CopyFile";
constexpr const char* MODULE_PATH = "engine/copy_file.cpp";
constexpr unsigned SOURCE_STAT_MASK =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

// The process's reference to the "CopyFile" stream, kept until the process ends (tests release
// it between cases with ReleaseCopyLog, and the next record acquires it anew).
class CopyLogHolder {
public:
    CopyLogHolder() : stream_(AcquireLog(COPY_LOG_NAME, LOG_FILE, nullptr)) {}

    LogStream* Get() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!stream_) stream_ = AcquireLog(COPY_LOG_NAME, LOG_FILE, nullptr);
        return stream_;
    }
    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stream_) ReleaseLog(COPY_LOG_NAME);
        stream_ = nullptr;
    }

private:
    std::mutex mutex_;
    LogStream* stream_;
};

std::atomic<bool> g_copyLogUsed{false};

CopyLogHolder& CopyLog() {
    // Thread-safe first use: concurrent first copies acquire once. Never destroyed: a worker left
    // running by a teardown may still copy while the process exits.
    static CopyLogHolder* holder = new CopyLogHolder;
    g_copyLogUsed.store(true);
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

private:
    int fd_;
};

// One record without a path: "... Content:" + content.
void Record(LogStream* log, int number, const char* content) {
    LogLine& line = log->Lock();
    BeginRecord(line, LEVEL_INFO, MODULE_PATH, number) << content << LogEnd;
    log->Unlock();
}

// One record naming a path and the system's reason.
void Record(LogStream* log, int number, const char* content, const std::string& path, int error) {
    LogLine& line = log->Lock();
    BeginRecord(line, LEVEL_INFO, MODULE_PATH, number)
        << content << path << " 原因:" << SystemErrorText(error) << LogEnd;
    log->Unlock();
}

bool AccessRefused(int error) {
    return error == EACCES || error == EPERM;
}

// A target that cannot be made or replaced: after a refused access (and the retry) record 418,
// else record 446.
void RecordTargetFailure(LogStream* log, const std::string& targetPath, int error,
                         bool afterRetry) {
    if (afterRetry) {
        Record(log, 418, "CreateFile  移除目标文件只读属性后 创建目的文件失败:", targetPath, error);
    } else {
        Record(log, 446, "CreateFile  创建目的文件失败:", targetPath, error);
    }
}

// Opens the source for reading without following a link and without waiting on a pipe;
// O_NOATIME where the caller may use it. The descriptor, or -errno.
int OpenSource(const std::string& path) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = open(path.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);  // not the owner
    return fd >= 0 ? fd : -errno;
}

timespec ToTimespec(const statx_timestamp& t) {
    timespec result{};
    result.tv_sec = static_cast<time_t>(t.tv_sec);
    result.tv_nsec = static_cast<long>(t.tv_nsec);
    return result;
}

// Mode, owner, extended attributes, creation time and times onto the finished temporary file.
// The source's modification time is the one it had when the copy began, so a source changed
// during the copy still looks different from its copy at the next analysis; the access time is
// the one it has now. Failures leave the property as it is, as a failed time or attribute
// change of an overwritten file would.
void CarryProperties(int sourceFd, int tempFd, const struct statx& before,
                     TargetReplacement& target) {
    CopyUserAttributes(sourceFd, tempFd);  // brings a recorded creation time along
    if (ReadRecordedCreationTimeFd(sourceFd) == 0 && (before.stx_mask & STATX_BTIME)) {
        WriteCreationTimeFd(tempFd,
                            FileTimeFromUnix(before.stx_btime.tv_sec, before.stx_btime.tv_nsec));
    }
    target.KeepOwner(tempFd);
    fchmod(tempFd, before.stx_mode & 07777);  // after the owner: a chown may clear set-id bits
    struct statx now {};
    timespec times[2] = {ToTimespec(before.stx_atime), ToTimespec(before.stx_mtime)};
    if (statx(sourceFd, "", AT_EMPTY_PATH, STATX_ATIME, &now) == 0) {
        times[0] = ToTimespec(now.stx_atime);
    }
    futimens(tempFd, times);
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

// A link source becomes a link with the same target text and times, replacing the target.
bool CopyLink(LogStream* log, const std::string& sourcePath, const std::string& targetPath,
              const MessageTargetPtr& progressWindow, int openError) {
    std::string linkText;
    if (ReadLinkTarget(AT_FDCWD, sourcePath.c_str(), linkText) != 0) {
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath, openError);
        return false;
    }
    struct statx st {};
    if (statx(AT_FDCWD, sourcePath.c_str(), AT_SYMLINK_NOFOLLOW, SOURCE_STAT_MASK, &st) != 0) {
        Record(log, 386, "GetFileSize  取源文件大小失败");
        return false;
    }
    TargetReplacement target(targetPath);
    if (int error = target.Check()) {
        RecordTargetFailure(log, targetPath, error, false);
        return false;
    }
    TempResult temp = target.CreateLink(linkText);
    if (temp.error != 0) {
        RecordTargetFailure(log, targetPath, temp.error, temp.retried);
        return false;
    }
    if (progressWindow) progressWindow->Post(WM_COPY_PROGRESS, linkText.size(), 0);
    target.KeepLinkOwner();
    timespec times[2] = {ToTimespec(st.stx_atime), ToTimespec(st.stx_mtime)};
    utimensat(AT_FDCWD, target.TempPath().c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (int error = target.Commit()) {
        RecordTargetFailure(log, targetPath, error, AccessRefused(error));
        return false;
    }
    return true;
}

}  // namespace

bool CopyFileWithProgress(const std::string& sourcePath, const std::string& targetPath,
                          const MessageTargetPtr& progressWindow,
                          const std::atomic<bool>* stopRequested) {
    LogStream* log = CopyLog().Get();
    const int sourceFd = OpenSource(sourcePath);
    if (sourceFd == -ELOOP) return CopyLink(log, sourcePath, targetPath, progressWindow, ELOOP);
    if (sourceFd < 0) {
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath, -sourceFd);
        return false;
    }
    FdGuard sourceGuard(sourceFd);
    struct statx st {};
    if (statx(sourceFd, "", AT_EMPTY_PATH, SOURCE_STAT_MASK, &st) != 0) {
        Record(log, 386, "GetFileSize  取源文件大小失败");
        return false;
    }
    if (!S_ISREG(st.stx_mode)) {  // a folder, pipe, socket or device is not copied
        Record(log, 372, "CreateFile  打开源文件失败:", sourcePath,
               S_ISDIR(st.stx_mode) ? EISDIR : EINVAL);
        return false;
    }
    fcntl(sourceFd, F_SETFL, fcntl(sourceFd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t size = st.stx_size;

    TargetReplacement target(targetPath);
    if (int error = target.Check()) {
        RecordTargetFailure(log, targetPath, error, false);
        return false;
    }
    TempResult temp = target.CreateFile();
    if (temp.fd < 0) {
        RecordTargetFailure(log, targetPath, temp.error, temp.retried);
        return false;
    }
    FdGuard tempGuard(temp.fd);
    // The new file takes the whole size before any byte is written.
    if (lseek(temp.fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        Record(log, 462, "SetFilePointer  设置目的文件大小失败");
        return false;
    }
    if (ftruncate(temp.fd, static_cast<off_t>(size)) != 0) {
        Record(log, 469, "SetEndOfFile  分配目的文件空间失败");
        return false;
    }
    if (lseek(temp.fd, 0, SEEK_SET) != 0) {
        Record(log, 479, "SetFilePointer  移动目的文件指针失败");
        return false;
    }

    const ChunkResult chunks = CopyChunks(sourceFd, temp.fd, size, progressWindow, stopRequested);
    if (RecordChunkFailure(log, chunks, sourcePath, targetPath)) return false;

    CarryProperties(sourceFd, temp.fd, st, target);
    if (int error = target.Commit()) {
        RecordTargetFailure(log, targetPath, error, AccessRefused(error));
        return false;
    }
    return true;
}

void ReleaseCopyLog() {
    if (g_copyLogUsed.load()) CopyLog().Release();  // never acquired: nothing to release
}
