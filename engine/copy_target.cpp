#include "engine/copy_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "engine/copy_leftover.h"

namespace {

constexpr int NAME_ATTEMPTS = 100;

// Whether an unnamed file can be linked in here: through /proc/self/fd, which needs no
// privilege (linkat with AT_EMPTY_PATH does).
bool CanLinkUnnamed() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

// linkat with AT_EMPTY_PATH links the descriptor itself, without the walk through /proc. Newer
// kernels allow it for a file that the caller opened, older ones only with a privilege: once it
// was refused where the way through /proc worked, it is not tried again.
std::atomic<bool> g_directLinkRefused{false};

int LinkDescriptor(int fd, int dir, const char* name) {
    if (!g_directLinkRefused.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return errno;
    }
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, handle.c_str(), dir, name, AT_SYMLINK_FOLLOW) != 0) return errno;
    g_directLinkRefused.store(true, std::memory_order_relaxed);
    return 0;
}

}  // namespace

TargetReplacement::TargetReplacement(int dirFd, std::string name)
    : dir_(dirFd), name_(std::move(name)) {}

TargetReplacement::TargetReplacement(TargetReplacement&& other) noexcept
    : dir_(other.dir_),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      unnamedFd_(other.unnamedFd_),
      keptFd_(other.keptFd_),
      keptDir_(std::move(other.keptDir_)),
      committed_(other.committed_),
      exists_(other.exists_) {
    other.tempName_.clear();
    other.unnamedFd_ = other.keptFd_ = -1;
    other.committed_ = true;  // nothing left for the moved-from object to discard
}

TargetReplacement::~TargetReplacement() {
    if (!committed_ && !tempName_.empty()) unlinkat(dir_, tempName_.c_str(), 0);
    if (keptFd_ >= 0) close(keptFd_);
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) close(fd_);
}

int TargetReplacement::Keep(int fd, FolderHandlePtr folder) {
    if (!folder) {
        const int dir = fcntl(dir_, F_DUPFD_CLOEXEC, 0);
        if (dir < 0) return errno;
        folder = std::make_shared<const FolderHandle>(dir);
    }
    dir_ = folder->Fd();
    keptDir_ = std::move(folder);
    keptFd_ = fd;
    return 0;
}

int TargetReplacement::Check() {
    struct stat st {};
    if (fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;  // a new target
    if (S_ISDIR(st.st_mode)) return EISDIR;
    exists_ = true;
    return 0;
}

TempResult TargetReplacement::CreateFile(mode_t mode) {
    if (!exists_ && CanLinkUnnamed()) {
        const int fd = openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, (mode & 0777) | 0600);
        if (fd >= 0) {
            unnamedFd_ = fd;
            return TempResult{fd, 0};
        }
        // Refused access, or no unnamed files on this file system: the named way below.
    }
    const int fd = CreateCopyTempAt(dir_, tempName_);
    return fd >= 0 ? TempResult{fd, 0} : TempResult{-1, -fd};
}

TempResult TargetReplacement::CreateLink(const std::string& linkText) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string name = MakeCopyLeftoverName();
        if (symlinkat(linkText.c_str(), dir_, name.c_str()) == 0) {
            tempName_ = std::move(name);
            return TempResult{};
        }
        if (errno != EEXIST) return TempResult{-1, errno};
    }
    return TempResult{-1, EEXIST};
}

int TargetReplacement::LinkUnnamed(bool replace) {
    if (!replace) return LinkDescriptor(unnamedFd_, dir_, name_.c_str());
    // The target appeared after Check: link in under a leftover name, then rename over it.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string name = MakeCopyLeftoverName();
        const int error = LinkDescriptor(unnamedFd_, dir_, name.c_str());
        if (error == 0) {
            tempName_ = std::move(name);
            return 0;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int TargetReplacement::Commit(int* replaced) {
    if (replaced) *replaced = -1;
    if (unnamedFd_ >= 0 && tempName_.empty()) {
        const int error = LinkUnnamed(false);
        if (error == 0) {
            committed_ = true;
            return 0;
        }
        if (error != EEXIST) return error;
        if (const int named = LinkUnnamed(true)) return named;
    }
    const int held = replaced ? openat(dir_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
        const int error = errno;
        if (held >= 0) close(held);
        return error;
    }
    if (replaced) *replaced = held;
    committed_ = true;
    return 0;
}
