#include "engine/copy_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/copy_leftover.h"

namespace {

constexpr int NAME_ATTEMPTS = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool AccessRefused(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

TargetReplacement::TargetReplacement(std::string targetPath)
    : targetPath_(std::move(targetPath)), folder_(FolderOf(targetPath_)) {}

TargetReplacement::~TargetReplacement() {
    if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
    if (folderModeChanged_) chmod(folder_.c_str(), folderMode_);
}

int TargetReplacement::Check() {
    struct stat st {};
    if (lstat(targetPath_.c_str(), &st) != 0) return 0;  // a new target
    if (S_ISDIR(st.st_mode)) return EISDIR;
    haveOwner_ = true;
    owner_ = st.st_uid;
    group_ = st.st_gid;
    return 0;
}

void TargetReplacement::MakeFolderWritable() {
    struct stat st {};
    if (folderModeChanged_ || stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const mode_t writable = (st.st_mode & 07777) | S_IWUSR | S_IXUSR;
    if (writable == (st.st_mode & 07777)) return;
    if (chmod(folder_.c_str(), writable) == 0) {
        folderModeChanged_ = true;
        folderMode_ = st.st_mode & 07777;
    }
}

template <typename Create>
TempResult TargetReplacement::CreateWithRetry(Create create) {
    TempResult result;
    result.error = create(result.fd);
    if (result.error != 0 && AccessRefused(result.error)) {
        result.retried = true;
        MakeFolderWritable();
        result.error = create(result.fd);
    }
    return result;
}

// Whether an unnamed file can be linked in here: through /proc/self/fd, which needs no
// privilege (linkat with AT_EMPTY_PATH does).
static bool CanLinkUnnamed() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

TempResult TargetReplacement::CreateFile() {
    if (!haveOwner_ && CanLinkUnnamed()) {
        const int fd = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unnamedFd_ = fd;
            return TempResult{fd, 0, false};
        }
        // Refused access, or no unnamed files on this file system: the named way below.
    }
    return CreateWithRetry([this](int& fd) {
        fd = CreateCopyTemp(folder_, tempPath_);
        if (fd >= 0) return 0;
        const int error = -fd;
        fd = -1;
        return error;
    });
}

TempResult TargetReplacement::CreateLink(const std::string& linkText) {
    return CreateWithRetry([this, &linkText](int&) {
        for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
            std::string path = folder_ + (folder_ == "/" ? "" : "/") + MakeCopyLeftoverName();
            if (symlink(linkText.c_str(), path.c_str()) == 0) {
                tempPath_ = std::move(path);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    });
}

void TargetReplacement::KeepOwner(int fd) {
    if (!haveOwner_) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || (st.st_uid == owner_ && st.st_gid == group_)) return;
    if (fchown(fd, owner_, group_) != 0) fchown(fd, static_cast<uid_t>(-1), group_);
}

void TargetReplacement::KeepLinkOwner() {
    if (!haveOwner_ || tempPath_.empty()) return;
    struct stat st {};
    if (lstat(tempPath_.c_str(), &st) != 0 || (st.st_uid == owner_ && st.st_gid == group_)) {
        return;
    }
    if (lchown(tempPath_.c_str(), owner_, group_) != 0) {
        lchown(tempPath_.c_str(), static_cast<uid_t>(-1), group_);
    }
}

int TargetReplacement::LinkUnnamed(const std::string& name, bool replace) {
    const std::string handle = "/proc/self/fd/" + std::to_string(unnamedFd_);
    if (!replace) {
        return linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    }
    // The target appeared after Check: link in under a leftover name, then rename over it.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = folder_ + (folder_ == "/" ? "" : "/") + MakeCopyLeftoverName();
        if (linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tempPath_ = std::move(path);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int TargetReplacement::Commit() {
    if (unnamedFd_ >= 0 && tempPath_.empty()) {
        const int error = LinkUnnamed(targetPath_, false);
        if (error == 0) {
            committed_ = true;
            return 0;
        }
        if (error != EEXIST) return error;
        if (const int named = LinkUnnamed(targetPath_, true)) return named;
    }
    if (rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
}
