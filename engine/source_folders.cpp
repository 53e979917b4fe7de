#include "engine/source_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "engine/target_folders.h"

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::atomic<bool> g_openat2Works{true};  // false once the kernel has no openat2

// The part of folder below root ("" for the root itself); false when folder is not root or
// below it. Both without a trailing '/'.
bool RelativeTo(const std::string& root, const std::string& folder, std::string& relative) {
    if (folder.compare(0, root.size(), root) != 0) return false;
    if (folder.size() == root.size()) {
        relative.clear();
        return true;
    }
    if (root == "/") {
        relative = folder.substr(1);
        return true;
    }
    if (folder[root.size()] != '/') return false;
    relative = folder.substr(root.size() + 1);
    return true;
}

// One folder at a time from dir, never through a link: for kernels without openat2.
int WalkBelow(int dir, const std::string& relative) {
    int current = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (current < 0) return -errno;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {  // never above the root
            close(current);
            return -EXDEV;
        }
        const int next = openat(current, part.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        int error = errno;
        struct stat st {};
        // A link is refused as openat2 refuses it, not as a file in a folder's place.
        if (next < 0 && error == ENOTDIR &&
            fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            error = ELOOP;
        }
        close(current);
        if (next < 0) return -error;
        current = next;
    }
    return current;
}

// The folder `relative` below the folder dir, reached without following any link and without
// leaving dir. The handle, or -errno.
int OpenBelow(int dir, const std::string& relative) {
    if (relative.empty()) {
        const int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : -errno;
    }
    if (g_openat2Works.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = FOLDER_FLAGS;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        const long fd = syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != ENOSYS) return -errno;
        g_openat2Works.store(false, std::memory_order_relaxed);
    }
    return WalkBelow(dir, relative);
}

}  // namespace

SourceFolders::~SourceFolders() {
    Forget();
    if (rootFd_ >= 0) close(rootFd_);
}

void SourceFolders::SetRoot(std::string root) {
    Forget();
    if (rootFd_ >= 0) close(rootFd_);
    rootFd_ = -1;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    root_ = std::move(root);
}

void SourceFolders::Forget() {
    if (folderFd_ >= 0) close(folderFd_);
    folderFd_ = -1;
    folderPath_.clear();
}

int SourceFolders::RootHandle() {
    if (rootFd_ < 0) rootFd_ = open(root_.c_str(), FOLDER_FLAGS);  // as the user named it
    return rootFd_ >= 0 ? rootFd_ : -errno;
}

int SourceFolders::OpenFolder(const std::string& folder) {
    if (folderFd_ >= 0 && folderPath_ == folder) return folderFd_;
    Forget();
    std::string relative;
    int fd = -1;
    if (!root_.empty() && RelativeTo(root_, folder, relative)) {
        const int root = RootHandle();
        if (root < 0) return root;
        fd = OpenBelow(root, relative);
    } else {
        fd = open(folder.c_str(), FOLDER_FLAGS);
        if (fd < 0) fd = -errno;
    }
    if (fd < 0) return fd;
    folderPath_ = folder;
    folderFd_ = fd;
    return fd;
}

int SourceFolders::Open(const std::string& path, std::string& name) {
    name = NameOf(path);
    if (name.empty() || name == "." || name == "..") return -EINVAL;
    return OpenFolder(ParentOf(path));
}
