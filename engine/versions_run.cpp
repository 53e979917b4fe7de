/*
 * Gives a run one folder for the items it takes out of the target, and puts them there under their
 * path below the target root. Keep checks the path, has OpenKeptFolder make the folders needed,
 * tries a rename or a hard link, and falls back to CopyItem followed by SyncRunFolder. The lock
 * guards the shared handles, the run folder's path and the flush flag; the file work goes on
 * outside it. Keep and Withdraw maintain the count that decides whether Prune has anything to do.
 */
#include "engine/versions_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/copy_file.h"
#include "engine/copy_target.h"
#include "engine/disk_file.h"
#include "engine/name_filter.h"
#include "engine/root_folders.h"
#include "engine/target_folders.h"
#include "platform/folder_reader.h"
#include "platform/text.h"

namespace {

// Readable, unlike the O_PATH flags below, because such a folder is listed or passed to syncfs,
// and both fail on an O_PATH handle.
constexpr int READ_FOLDER = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int PATH_FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// mkdir -p of an absolute path, one folder at a time from the one above. A handle (O_RDONLY)
// of the folder, or -errno.
int MakeFolders(const std::string& path) {
    if (path.empty() || path.front() != '/') return -EINVAL;
    int dir = open("/", READ_FOLDER);
    if (dir < 0) return -errno;
    size_t at = 1;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            close(dir);
            return -error;
        }
        // The versions folder is the user's own choice: a link on its way is followed.
        const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(dir);
        if (next < 0) return -error;
        dir = next;
    }
    return dir;
}

// "2024-05-01_093000" or "2024-05-01_093000_12"; (base, suffix) with suffix 1 without one.
bool SplitRunName(const std::string& name, std::string& base, long& suffix) {
    static constexpr char FORM[] = "dddd-dd-dd_dddddd";
    constexpr size_t LENGTH = sizeof(FORM) - 1;
    if (name.size() < LENGTH) return false;
    // Checks the form only, not the calendar: "2024-99-99_999999" passes.
    for (size_t i = 0; i < LENGTH; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (FORM[i] == 'd' ? !digit : name[i] != FORM[i]) return false;
    }
    base = name.substr(0, LENGTH);
    suffix = 1;
    if (name.size() == LENGTH) return true;
    // At most nine digits may follow the underscore, so strtol cannot overflow even a 32-bit long.
    if (name[LENGTH] != '_' || name.size() == LENGTH + 1 || name.size() > LENGTH + 10) return false;
    // With no leading zero and nothing below 2, each number has one spelling, the one
    // MakeRunFolder writes: "_2" is accepted, "_02" and "_1" are not.
    if (name[LENGTH + 1] == '0') return false;
    for (size_t i = LENGTH + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    suffix = std::strtol(name.c_str() + LENGTH + 1, nullptr, 10);
    return suffix >= 2;
}

}  // namespace

VersionsRun::VersionsRun(VersionsSettings settings, const std::string& targetRoot, time_t start)
    : settings_(std::move(settings)),
      root_(WithTrailingSlash(NormaliseRoot(targetRoot))),
      name_(RunFolderName(start)) {
    settings_.folder = NormaliseRoot(settings_.folder);
}

VersionsRun::~VersionsRun() {
    if (runFd_ >= 0) close(runFd_);
    if (versionsFd_ >= 0) close(versionsFd_);
}

std::string VersionsRun::RunFolderName(time_t start) {
    tm local{};
    localtime_r(&start, &local);
    // The format sets minimum widths, so the buffer allows for six full ints: 6 x 11 characters, 3
    // separators and the final null make 70.
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool VersionsRun::IsRunFolderName(const std::string& name) {
    std::string base;
    long suffix = 0;
    return SplitRunName(name, base, suffix);
}

std::string VersionsRun::RunFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return runFolder_;
}

// Once for the run, under the lock; a name that is taken (another run in the same second, or
// anything else under that name) gets the next suffix.
int VersionsRun::MakeRunFolder() {
    if (runFd_ >= 0) return 0;
    if (versionsFd_ < 0) {
        const int fd = MakeFolders(settings_.folder);
        if (fd < 0) return -fd;
        versionsFd_ = fd;
    }
    // mkdirat tests and claims the name in one step, so two runs cannot end up with the same
    // folder. If "2024-05-01_093000" is taken, "2024-05-01_093000_2" is tried next, and after
    // "_9999" the run gives up with EEXIST.
    for (int suffix = 1; suffix < 10000; ++suffix) {
        const std::string name = suffix == 1 ? name_ : name_ + "_" + std::to_string(suffix);
        if (mkdirat(versionsFd_, name.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        runFd_ = openat(versionsFd_, name.c_str(), READ_FOLDER);
        if (runFd_ < 0) return errno;
        runFolder_ = WithTrailingSlash(settings_.folder) + name;
        return 0;
    }
    return EEXIST;
}

int VersionsRun::OpenKeptFolder(const std::string& relative) {
    int dir = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const int error = MakeRunFolder()) return -error;
        // A duplicate, so that the loop below can close each handle it leaves while runFd_ stays
        // open for the other workers.
        dir = fcntl(runFd_, F_DUPFD_CLOEXEC, 0);
    }
    if (dir < 0) return -errno;
    size_t at = 0;
    // Only the parts before a slash become folders: "a/b/c.txt" makes a and a/b and returns a/b,
    // while "c.txt" returns the run folder itself.
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', at)) {
        const std::string part = relative.substr(at, slash - at);
        at = slash + 1;
        // Several workers may make the same folder: one of them does.
        if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            close(dir);
            return -error;
        }
        // With O_NOFOLLOW, a link under this name makes the open fail instead of leading the kept
        // item out of the run folder.
        const int next = openat(dir, part.c_str(), PATH_FOLDER_FLAGS);
        const int error = errno;
        close(dir);
        if (next < 0) return -error;
        dir = next;
    }
    return dir;
}

// Returns 0 or the errno of the first failure, which ends the copy at every level of the
// recursion; what was copied by then is left for Keep to remove.
int VersionsRun::CopyItem(int dir, const char* name, const std::string& path, int into,
                          const char* as) {
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;  // pipes and the like
        const std::string itemName = name;
        const bool copied = CopyFileInto(CopySource{dir, itemName, path}, into, as, path, nullptr);
        return copied ? 0 : LastCopyError();
    }
    if (mkdirat(into, as, 0777) != 0 && errno != EEXIST) return errno;
    FolderHandle from(openat(dir, name, READ_FOLDER));
    if (from.Fd() < 0) return errno;
    FolderHandle to(openat(into, as, PATH_FOLDER_FLAGS));
    if (to.Fd() < 0) return errno;
    FolderReader reader(from.Fd());
    unsigned char type = DT_UNKNOWN;
    int readError = 0;
    while (const char* entry = reader.Next(type, readError)) {
        if (IsDotEntry(entry)) continue;
        if (const int error = CopyItem(from.Fd(), entry, path + "/" + entry, to.Fd(), entry)) {
            return error;
        }
    }
    return readError;
}

VersionsRun::Kept VersionsRun::Keep(int dir, const char* name, const std::string& path, Way way,
                                    int& error) {
    error = 0;
    // root_ ends in a slash, so with "/backup/" the path "/backup2/a" does not match; the size
    // test refuses the root itself.
    if (path.compare(0, root_.size(), root_) != 0 || path.size() == root_.size()) {
        error = EINVAL;  // nothing outside the target is kept
        return Kept::FAILED;
    }
    const std::string relative = path.substr(root_.size());
    if (way == Way::LINK) {  // nothing to keep for a new target
        struct stat st {};
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return Kept::ABSENT;
            error = errno;
            return Kept::FAILED;
        }
    }
    // Opened only after the test for an absent item, so that a run that meets nothing but new
    // targets makes no run folder.
    FolderHandle into(OpenKeptFolder(relative));
    if (into.Fd() < 0) {
        error = -into.Fd();
        return Kept::FAILED;
    }
    const std::string keptName = NameOf(path);
    bool copy = false;
    if (way == Way::MOVE) {
        if (renameat(dir, name, into.Fd(), keptName.c_str()) == 0) {
            count_.fetch_add(1);
            return Kept::GONE;
        }
        // Only EXDEV leads to a copy; after any other errno the rename's error is returned and the
        // item stays.
        copy = errno == EXDEV;
        error = errno;
    } else {
        // A folder that takes no new file has its files rewritten in place (engine/copy_file.h):
        // a hard link would then change with it, so the version is a copy.
        const bool inPlace = faccessat(dir, ".", W_OK, AT_EACCESS) != 0;
        if (!inPlace && linkat(dir, name, into.Fd(), keptName.c_str(), 0) == 0) {
            count_.fetch_add(1);
            return Kept::COPIED;
        }
        // No hard links across file systems, on some file systems, or for another's file.
        copy = inPlace || errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP;
        error = errno;
    }
    if (!copy) return Kept::FAILED;
    error = CopyItem(dir, name, path, into.Fd(), keptName.c_str());
    // The copy's entries are on disk before the item may leave the target.
    if (error == 0) error = SyncRunFolder();
    if (error != 0) {
        CDiskFile files;
        // The partial copy may be a file or a folder, so a plain file removal follows when the
        // tree removal returns false. The error reported is still that of the copy or the sync.
        const std::string kept = RunFolder() + "/" + relative;
        if (!files.RemoveFolderTree(kept, {}, {})) files.RemoveFile(kept);
        return Kept::FAILED;
    }
    count_.fetch_add(1);
    return Kept::COPIED;
}

void VersionsRun::Withdraw(const std::string& path) {
    if (path.compare(0, root_.size(), root_) != 0) return;
    const std::string kept = RunFolder() + "/" + path.substr(root_.size());
    CDiskFile files;
    // The count drops only when the file was removed; back at 0, it makes Prune do nothing.
    if (files.RemoveFile(kept)) count_.fetch_sub(1);
}

int VersionsRun::SyncRunFolder() {
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The duplicate lets syncfs, which can take long, run without the lock.
        fd = fcntl(runFd_, F_DUPFD_CLOEXEC, 0);
    }
    if (fd < 0) return errno;
    const int error = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

std::vector<int> VersionsRun::TakeFlushHandles() {
    std::lock_guard<std::mutex> guard(lock_);
    if (flushTaken_ || runFd_ < 0) return {};
    flushTaken_ = true;
    const int fd = fcntl(runFd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {};
    return {fd};
}

void VersionsRun::Prune() {
    if (settings_.keep <= 0 || Count() == 0) return;
    std::string own;
    int versions = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (versionsFd_ < 0) return;
        versions = fcntl(versionsFd_, F_DUPFD_CLOEXEC, 0);
        own = NameOf(runFolder_);
    }
    if (versions < 0) return;
    struct Run {
        std::string base;
        long suffix;
        std::string name;
    };
    std::vector<Run> runs;
    {
        // The whole list is gathered before anything is removed, so that removals do not change a
        // folder that is still being read.
        FolderHandle listed(versions);
        FolderReader reader(listed.Fd());
        unsigned char type = DT_UNKNOWN;
        int error = 0;
        while (const char* entry = reader.Next(type, error)) {
            Run run{"", 0, entry};
            if (!SplitRunName(run.name, run.base, run.suffix)) continue;
            struct stat st {};
            if (fstatat(listed.Fd(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                continue;
            runs.push_back(std::move(run));
        }
    }
    // The base has a fixed width with the largest unit first, so comparing the text compares the
    // times; suffixes are compared as numbers, which puts "_10" ahead of "_9".
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.base != b.base ? a.base > b.base : a.suffix > b.suffix;  // newest first
    });
    // This run's folder always stays, even under a clock set back.
    size_t kept = 1;
    CDiskFile files;
    for (const Run& run : runs) {
        if (run.name == own) continue;
        // With keep at 3, this run's folder counts as the first, the two newest others raise kept
        // to 2 and then 3, and the rest are removed.
        if (kept < static_cast<size_t>(settings_.keep)) {
            ++kept;
            continue;
        }
        files.RemoveFolderTree(WithTrailingSlash(settings_.folder) + run.name, {}, {});
    }
}
