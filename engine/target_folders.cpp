#include "engine/target_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether folder is `ancestor` or lies below it (both without a trailing '/').
bool IsWithin(const std::string& folder, const std::string& ancestor) {
    if (folder.compare(0, ancestor.size(), ancestor) != 0) return false;
    return folder.size() == ancestor.size() || ancestor == "/" || folder[ancestor.size()] == '/';
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::atomic<bool> g_noXdevWorks{true};  // false once the kernel has no openat2

// Opens the folder `name` in dir without following a link and without crossing into another
// file system, so that only a folder that is a mount point has to be looked at for its file
// system (crossed is then true). The handle, or -1 with errno set.
int OpenFolderBelow(int dir, const char* name, bool& crossed) {
    crossed = false;
    if (g_noXdevWorks.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = FOLDER_FLAGS | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_XDEV;
        const long fd = syscall(SYS_openat2, dir, name, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS) {
            g_noXdevWorks.store(false, std::memory_order_relaxed);
        } else if (errno != EXDEV) {
            return -1;
        }
    }
    crossed = true;  // or not known
    return openat(dir, name, FOLDER_FLAGS | O_NOFOLLOW);
}

// Whether a folder that OpenFolderBelow opened as crossed (fd, in dir) is a mount point: certain
// when openat2 refused to cross, else told by the mounts themselves.
bool IsMountPoint(int dir, int fd) {
    return g_noXdevWorks.load(std::memory_order_relaxed) || OnDifferentMounts(dir, fd);
}

}  // namespace

bool OnDifferentMounts(const struct statx& a, const struct statx& b) {
    if ((a.stx_mask & STATX_MNT_ID) && (b.stx_mask & STATX_MNT_ID)) {
        return a.stx_mnt_id != b.stx_mnt_id;
    }
    return a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor;
}

bool OnDifferentMounts(int a, int b) {
    struct statx first {};
    struct statx second {};
    constexpr int flags = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW;
    return statx(a, "", flags, STATX_MNT_ID, &first) == 0 &&
           statx(b, "", flags, STATX_MNT_ID, &second) == 0 && OnDifferentMounts(first, second);
}

int OpenFolderOnSameMount(int dir, const char* name) {
    bool crossed = false;
    const int fd = OpenFolderBelow(dir, name, crossed);
    if (fd < 0) return -errno;
    if (crossed && IsMountPoint(dir, fd)) {
        close(fd);
        return -EXDEV;
    }
    return fd;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TargetFolders::~TargetFolders() {
    Forget();
    for (int fd : flush_) close(fd);
}

void TargetFolders::SetRoot(std::string root, const std::atomic<uint64_t>* generation) {
    Forget();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    root_ = std::move(root);
    generation_ = generation;
    seenGeneration_ = generation_ ? generation_->load() : 0;
}

std::string TargetFolders::MountPointOnChain() const {
    if (root_.empty() || chain_.empty() || chain_[0].path != root_) return "";
    for (size_t i = 1; i < chain_.size(); ++i) {
        if (chain_[i].mountPoint) return chain_[i].path;
    }
    return "";
}

void TargetFolders::Forget() {
    for (Level& level : chain_) close(level.fd);
    chain_.clear();
}

std::vector<int> TargetFolders::TakeFlushHandles() {
    return std::exchange(flush_, {});
}

// One read handle per file system, taken the first time a folder of it is opened.
void TargetFolders::NoteFileSystem(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    for (dev_t device : seenDevices_) {
        if (device == st.st_dev) return;
    }
    seenDevices_.push_back(st.st_dev);
    const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) flush_.push_back(readable);
}

int TargetFolders::OpenOutsideRoot(const std::string& folder) {
    if (!chain_.empty() && chain_.size() == 1 && chain_[0].path == folder) return chain_[0].fd;
    Forget();
    const int fd = open(folder.c_str(), FOLDER_FLAGS);
    if (fd < 0) return -errno;
    NoteFileSystem(fd);
    chain_.push_back({folder, fd});
    return fd;
}

int TargetFolders::Walk(const std::string& folder) {
    if (generation_) {
        const uint64_t now = generation_->load();
        if (now != seenGeneration_) {
            Forget();
            seenGeneration_ = now;
        }
    }
    if (root_.empty() || !IsWithin(folder, root_)) return OpenOutsideRoot(folder);
    if (!chain_.empty() && chain_[0].path != root_) Forget();
    while (!chain_.empty() && !IsWithin(folder, chain_.back().path)) {
        close(chain_.back().fd);
        chain_.pop_back();
    }
    if (chain_.empty()) {
        const int fd = open(root_.c_str(), FOLDER_FLAGS);  // the root as the user named it
        if (fd < 0) return -errno;
        NoteFileSystem(fd);
        chain_.push_back({root_, fd});
    }
    // Below the root, one folder at a time and never through a link.
    while (chain_.back().path.size() < folder.size()) {
        const std::string& above = chain_.back().path;
        const size_t start = above == "/" ? 1 : above.size() + 1;
        const size_t end = folder.find('/', start);
        const std::string name = folder.substr(start, end == std::string::npos ? end : end - start);
        if (name.empty() || name == "." || name == "..") return -EINVAL;
        bool crossed = false;
        const int fd = OpenFolderBelow(chain_.back().fd, name.c_str(), crossed);
        if (fd < 0) return -errno;
        const bool mountPoint = crossed && IsMountPoint(chain_.back().fd, fd);
        if (crossed) NoteFileSystem(fd);
        chain_.push_back({Join(above, name), fd, mountPoint});
    }
    return chain_.back().fd;
}

int TargetFolders::Open(const std::string& path, std::string& name) {
    name = NameOf(path);
    if (name.empty() || name == "." || name == "..") return -EINVAL;
    return Walk(ParentOf(path));
}

int TargetFolders::OpenFolder(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Walk(folder);
}
