#include "engine/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unordered_map>
#include <vector>

#include "engine/copy_file.h"
#include "engine/copy_leftover.h"
#include "engine/deferred_closer.h"
#include "engine/name_filter.h"
#include "engine/versions_run.h"
#include "platform/file_copy_support.h"
#include "platform/file_info.h"
#include "platform/folder_reader.h"
#include "platform/posix_acl.h"
#include "platform/text.h"

namespace {

// Whether a folder of this mode lets its owner add and remove items.
bool KeepsOwnerAccess(mode_t mode) {
    return (mode & S_IRWXU) == S_IRWXU;
}

// Whether the directory entry type already tells that the filters hide the item, so that it
// need not be examined at all. Pipes, sockets and devices are never listed.
bool SkipByEntryType(unsigned char type, const char* name, const FilterList& fileFilters,
                     const FilterList& folderFilters) {
    switch (type) {
        case DT_DIR:
            return IsDotEntry(name) || MatchAnyPattern(folderFilters, name);
        case DT_REG:
        case DT_LNK:
            return MatchAnyPattern(fileFilters, name);
        case DT_UNKNOWN:
            return IsDotEntry(name);
        default:
            return true;
    }
}

// Set while a folder deletion lists what it removes: the listing then stays on the mount it
// starts on. Per thread, so that listings on other threads are not affected.
thread_local bool t_listWithinMount = false;

class ListingWithinMount {
public:
    ListingWithinMount() { t_listWithinMount = true; }
    ~ListingWithinMount() { t_listWithinMount = false; }
    ListingWithinMount(const ListingWithinMount&) = delete;
    ListingWithinMount& operator=(const ListingWithinMount&) = delete;
};

constexpr int MOUNT_QUERY_FLAGS = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Whether the folder `name` in the folder dir (whose statx is `self`) has another mount on it.
bool IsMountPointAt(int dir, const char* name, const struct statx& self) {
    struct statx st {};
    return statx(dir, name, MOUNT_QUERY_FLAGS, STATX_MNT_ID, &st) == 0 &&
           OnDifferentMounts(self, st);
}

// What a folder's listing tells besides its items.
struct FolderFacts {
    int error = 0;                           // why the folder could not be read to its end
    bool leftovers = false;                  // it holds temporary files of interrupted copies
    uint64_t device = 0;                     // its st_dev, 0 when not known
    std::vector<std::string> reservedNames;  // items under names of the copies' form, not listed
};

// Reads the visible items of one folder, in the order the file system returns them. Returns
// false with facts.error set when the folder cannot be opened or read to its end; the items
// read until then are kept. A copy's temporary file is skipped at once; any other item whose
// name has that form is examined like every item, and what the filters let through is named
// in facts instead of listed. The items are appended to found under the folder's path.
// otherMounts (optional): the indexes in found of the subfolders that another mount is mounted
// on.
bool ReadFolder(const std::string& folder, const FilterList& fileFilters,
                const FilterList& folderFilters, EntryQueue& found, FolderFacts& facts,
                std::vector<size_t>* otherMounts) {
    const bool markMounts = otherMounts != nullptr;
    int& error = facts.error;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct statx self {};
    if (markMounts) statx(fd, "", AT_EMPTY_PATH | MOUNT_QUERY_FLAGS, STATX_MNT_ID, &self);
    struct stat own {};
    if (fstat(fd, &own) == 0) facts.device = own.st_dev;
    FolderReader reader(fd);
    bool complete = true;
    unsigned char type = DT_UNKNOWN;
    int readError = 0;
    while (const char* name = reader.Next(type, readError)) {
        if (IsCopyLeftover(name)) {  // an interrupted copy's, no user item
            facts.leftovers = true;
            continue;
        }
        if (SkipByEntryType(type, name, fileFilters, folderFilters)) continue;
        FindData data;
        ItemKind kind;
        int statError = StatEntryAt(fd, name, data, kind);
        if (statError == ENOENT) continue;  // removed since it was read
        if (statError != 0) {
            error = statError;
            complete = false;
            continue;
        }
        if (kind == ItemKind::Special) continue;
        const bool isFolder = kind == ItemKind::Folder;
        if (type == DT_UNKNOWN || (type == DT_DIR) != isFolder) {
            const FilterList& filters = isFolder ? folderFilters : fileFilters;
            if (MatchAnyPattern(filters, name)) continue;
        }
        if (LooksLikeCopyLeftover(name)) {  // never taken for a copy's, never listed as an item
            facts.reservedNames.push_back(folder + name);
            continue;
        }
        if (markMounts && isFolder && IsMountPointAt(fd, name, self)) {
            otherMounts->push_back(found.size());
        }
        data.name = name;
        found.Add(folder, data);
    }
    if (readError != 0) {
        error = readError;
        complete = false;
    }
    close(fd);
    return complete;
}

// An item's folder handle and name for one operation (engine/target_folders.h). Without a
// target root nothing is kept from one operation to the next.
class Located {
public:
    Located(TargetFolders& folders, const std::string& path) : folders_(folders) {
        dir = folders.Open(path, name);
    }
    ~Located() {
        if (folders_.Root().empty()) folders_.Forget();
    }
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;

    bool Found() const { return dir >= 0; }
    const char* Name() const { return name.c_str(); }

    int dir;
    std::string name;

private:
    TargetFolders& folders_;
};

// Sets times, and records the creation time where the item can hold one. 0 or the errno.
int ChangeTimes(int dir, const char* name, const FileTime* creationTime,
                const FileTime* lastAccessTime, const FileTime* lastWriteTime) {
    timespec times[2];
    times[0] = lastAccessTime ? TimespecFromFileTime(*lastAccessTime) : timespec{0, UTIME_OMIT};
    times[1] = lastWriteTime ? TimespecFromFileTime(*lastWriteTime) : timespec{0, UTIME_OMIT};
    if (utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!creationTime || *creationTime == 0) return 0;
    int error = WriteCreationTimeAt(dir, name, *creationTime);
    if (error == ENOTSUP || error == EOPNOTSUPP) return 0;  // no user attributes here
    return error;
}

// As another user than root, a read-only folder of the user's own (the copy of a read-only
// source folder) refuses the removal of what it holds: a folder that is being deleted gets its
// owner's write and search bits for that, through its handle (an O_PATH one: its /proc name).
bool GiveOwnerWriteAccess(int folder) {
    struct stat st {};
    if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR)) return false;  // not the cause
    const std::string handle = "/proc/self/fd/" + std::to_string(folder);
    return chmod(handle.c_str(), (st.st_mode & 07777) | S_IWUSR | S_IXUSR) == 0;
}

// unlinkat in a folder that is being deleted, once more after GiveOwnerWriteAccess where the
// folder refused it.
bool UnlinkInDeletedFolder(int folder, const char* name, int flags) {
    if (unlinkat(folder, name, flags) == 0) return true;
    return errno == EACCES && GiveOwnerWriteAccess(folder) && unlinkat(folder, name, flags) == 0;
}

// What a folder deletion meets that its listing never shows: pipes, sockets and devices (unless
// the file filters exclude them) and the stale leftovers of interrupted copies. dir: a handle of
// the folder. Returns how many were removed.
size_t RemoveUnlisted(int dir, const FilterList& fileFilters) {
    const int readable = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return 0;
    DIR* stream = fdopendir(readable);
    if (!stream) {
        close(readable);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = readdir(stream)) {
        if (IsCopyLeftover(entry->d_name)) {
            removed += RemoveIfStaleLeftover(readable, entry->d_name, entry->d_type);
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(readable, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISFIFO(st.st_mode)                         ? DT_FIFO
                   : S_ISSOCK(st.st_mode)                       ? DT_SOCK
                   : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? DT_CHR
                                                                : DT_REG;
        }
        const bool special = type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
        if (!special || MatchAnyPattern(fileFilters, entry->d_name)) continue;
        removed += UnlinkInDeletedFolder(readable, entry->d_name, 0);
    }
    closedir(stream);
    return removed;
}

// Removes a folder (relative to its parent's handle); when it is not empty because of what the
// listing never shows, that is removed and the folder tried once more. parentDeleted: the
// parent is being deleted too (else it is never made writable). 0 or the errno.
int RemoveFolderAt(int parent, const char* name, int folder, const FilterList& fileFilters,
                   bool parentDeleted = false) {
    auto remove = [&] {
        return parentDeleted ? UnlinkInDeletedFolder(parent, name, AT_REMOVEDIR)
                             : unlinkat(parent, name, AT_REMOVEDIR) == 0;
    };
    if (remove()) return 0;
    const int error = errno;
    if ((error != ENOTEMPTY && error != EEXIST) || folder < 0) return error;
    if (RemoveUnlisted(folder, fileFilters) == 0) return error;
    return remove() ? 0 : errno;
}

// The first failure inside a folder being deleted, by path relative to it; a mount point met
// there wins over any other failure, since it is what keeps the folder.
struct InsideFailure {
    int error = 0;
    std::string relative;
    bool mountPoint = false;

    void Note(int failed, const std::string& item, bool mount = false) {
        if (failed == ENOENT) return;  // gone meanwhile: what a deletion wants
        if (error != 0 && (mountPoint || !mount)) return;
        error = failed;
        relative = item;
        mountPoint = mount;
    }
};

// The handles of the folders below one folder that is being emptied, by path relative to it,
// each opened from its parent's handle without following a link and never into another mount.
// A folder that cannot be opened is noted in `failures`.
class SubfolderHandles {
public:
    SubfolderHandles(int top, InsideFailure& failures) : top_(top), failures_(failures) {}
    ~SubfolderHandles() {
        for (auto& [path, fd] : open_) {
            if (fd >= 0) close(fd);
        }
    }
    SubfolderHandles(const SubfolderHandles&) = delete;
    SubfolderHandles& operator=(const SubfolderHandles&) = delete;

    // The handle of relative folder `path` ("" for the top), or -errno when it cannot be
    // reached: -EXDEV for a mount point, or the failure of a folder above it.
    int Get(const std::string& path) {
        if (path.empty()) return top_;
        auto found = open_.find(path);
        if (found != open_.end()) return found->second;
        const size_t slash = path.rfind('/');
        const int parent = Get(slash == std::string::npos ? "" : path.substr(0, slash));
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        int fd = parent;
        if (parent >= 0) {
            fd = OpenFolderOnSameMount(parent, name.c_str());
            if (fd < 0) failures_.Note(-fd, path, fd == -EXDEV);
        }
        open_[path] = fd;
        return fd;
    }
    // The folder is gone (or given up): its handle is closed.
    void Drop(const std::string& path) {
        auto found = open_.find(path);
        if (found == open_.end()) return;
        if (found->second >= 0) close(found->second);
        open_.erase(found);
    }

private:
    int top_;
    InsideFailure& failures_;
    std::unordered_map<std::string, int> open_;
};

// The status of the source folder `path` itself (never a link), relative to its folder's
// handle. 0, or the errno (ENOTDIR when it is no folder).
int StatSourceFolder(SourceFolders& sources, const std::string& path, struct stat& st) {
    std::string name;
    const int dir = sources.Open(path, name);
    int error = 0;
    if (dir < 0) {
        error = -dir;
    } else if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
    }
    if (sources.Root().empty()) sources.Forget();
    return error;
}

// The POSIX ACLs of the source item `path`, read through its folder's handle without following
// a link (as everything the sync reads of its source). 0 or the errno.
int ReadSourceAcls(SourceFolders& sources, const std::string& path, unsigned parts,
                   PosixAcls& acls) {
    std::string name;
    const int dir = sources.Open(path, name);
    int error = dir < 0 ? -dir : 0;
    if (error == 0) {
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        error = fd < 0 ? errno : ReadPosixAcls(fd, parts, acls);
        if (fd >= 0) close(fd);
    }
    if (sources.Root().empty()) sources.Forget();
    return error;
}

}  // namespace

void CDiskFile::SetSourceRoot(const std::string& root) {
    sources_.SetRoot(root);
}

void CDiskFile::SetTargetRoot(const std::string& root, const std::atomic<uint64_t>* generation) {
    folders_.SetRoot(root, generation);
}

bool CDiskFile::Fail(int error, std::string item, bool mountPoint) {
    errno = error;  // for callers that hold the layer as a CBaseFile
    failure_.error = error;
    failure_.item = std::move(item);
    failure_.mountPoint = mountPoint;
    return false;
}

bool CDiskFile::RefusedAtMountPoint() {
    std::string mountPoint = folders_.MountPointOnChain();
    if (mountPoint.empty()) return false;
    Fail(EXDEV, std::move(mountPoint), true);
    return true;
}

bool CDiskFile::KeepVersion(int dir, const char* name, const std::string& path, bool move,
                            bool& gone) {
    gone = false;
    if (!versions_) return true;
    int error = 0;
    switch (versions_->Keep(dir, name, path, move ? VersionsRun::Way::MOVE : VersionsRun::Way::LINK,
                            error)) {
        case VersionsRun::Kept::GONE:
            gone = true;
            return true;
        case VersionsRun::Kept::COPIED:
            if (!move) keptPath_ = path;
            return true;
        case VersionsRun::Kept::ABSENT:
            return true;
        case VersionsRun::Kept::FAILED:
            break;
    }
    return Fail(error);
}

bool CDiskFile::UnlinkFile(int dir, const char* name, bool inDeletedFolder) {
    const int held = pending_.closer ? openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    const bool removed =
        inDeletedFolder ? UnlinkInDeletedFolder(dir, name, 0) : unlinkat(dir, name, 0) == 0;
    if (held >= 0) {
        const int error = errno;
        if (removed) {
            pending_.closer->Give(held);
        } else {
            close(held);
        }
        errno = error;
    }
    return removed;
}

bool CDiskFile::RemoveFile(const std::string& path) {
    {
        Located item(folders_, path);
        if (!item.Found()) return Fail(-item.dir);
        if (RefusedAtMountPoint()) return false;
        bool gone = false;
        if (!KeepVersion(item.dir, item.Name(), path, true, gone)) return false;
        if (gone) return true;
        if (UnlinkFile(item.dir, item.Name(), false)) return true;
    }
    uint32_t normal = FILE_ATTRIBUTE_NORMAL;
    SetAttributes(path, normal);
    Located item(folders_, path);
    if (!item.Found()) return Fail(-item.dir);
    if (RefusedAtMountPoint()) return false;
    return UnlinkFile(item.dir, item.Name(), false) || Fail(errno);
}

// The folder is opened first, without following a link; what the listing names is then removed
// relative to that handle and the handles of its subfolders, so a folder swapped for a link
// after the listing leads nowhere. Neither the listing nor the removals enter a mount point.
bool CDiskFile::RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                                 const FilterList& folderFilters) {
    int parent = -1;
    std::string name;
    int top = -1;
    {
        Located item(folders_, path);
        if (!item.Found()) return Fail(-item.dir);
        if (RefusedAtMountPoint()) return false;
        bool gone = false;
        if (!KeepVersion(item.dir, item.Name(), path, true, gone)) return false;
        if (gone) {  // the whole tree in one rename
            folders_.Forget();
            return true;
        }
        parent = fcntl(item.dir, F_DUPFD_CLOEXEC, 0);
        if (parent < 0) return Fail(errno);
        name = item.name;
    }
    // Never through a link: its "contents" would be what it points to.
    top = OpenFolderOnSameMount(parent, name.c_str());
    if (top < 0) {
        close(parent);
        return top == -EXDEV ? Fail(EXDEV, path, true) : Fail(-top);
    }
    EntryQueue entries;
    const std::string base = WithTrailingSlash(path);
    ListStatus listed;
    {
        ListingWithinMount withinMount;
        ListTree(base, entries, fileFilters, folderFilters, &listed);
    }
    InsideFailure inside;
    for (const ListFailure& unread : listed.failures) {  // what is in them stays
        if (unread.folder.compare(0, base.size(), base) != 0) continue;
        std::string relative = unread.folder.substr(base.size());
        if (!relative.empty()) relative.pop_back();  // the trailing '/'
        inside.Note(unread.error, relative);
    }
    {
        SubfolderHandles folders(top, inside);
        for (size_t i = entries.size(); i-- > 0;) {
            const std::string path = entries.Path(i);
            if (path.compare(0, base.size(), base) != 0) continue;
            const std::string relative = path.substr(base.size());
            const size_t slash = relative.rfind('/');
            const int dir =
                folders.Get(slash == std::string::npos ? "" : relative.substr(0, slash));
            if (dir < 0) continue;
            const char* itemName = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
            if (entries.Attributes(i) & FILE_ATTRIBUTE_DIRECTORY) {
                const int folder = folders.Get(relative);
                if (folder == -EXDEV) continue;  // a mount point stays, and what is on it
                if (const int error = RemoveFolderAt(dir, itemName, folder, fileFilters, true)) {
                    inside.Note(error, relative);
                }
                folders.Drop(relative);
            } else if (!UnlinkFile(dir, itemName, true)) {
                inside.Note(errno, relative);
            }
        }
    }
    const int error = RemoveFolderAt(parent, name.c_str(), top, fileFilters);
    close(top);
    close(parent);
    folders_.Forget();  // a kept handle may name a folder that is gone now
    if (error == 0) return true;
    if (inside.error == 0) return Fail(error);
    return Fail(inside.error, inside.relative.empty() ? "" : base + inside.relative,
                inside.mountPoint);
}

bool CDiskFile::MakeFolder(const std::string* templatePath, const std::string& path) {
    Located item(folders_, path);
    if (!item.Found()) return Fail(-item.dir);
    if (!templatePath) return mkdirat(item.dir, item.Name(), 0777) == 0 || Fail(errno);
    struct stat st {};
    if (const int error = StatSourceFolder(sources_, *templatePath, st)) {
        return Fail(error, *templatePath);
    }
    // The owner keeps rwx: a read-only source folder must not stop its contents being synced.
    if (mkdirat(item.dir, item.Name(), (st.st_mode & 07777) | S_IRWXU) != 0) return Fail(errno);
    const int fd = openat(item.dir, item.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // After the owner: a change of owner clears the set-id bits; mkdir applied the umask.
        const mode_t mode = CarriedMode(st.st_mode, CarryOwner(fd, st.st_uid, st.st_gid));
        fchmod(fd, mode | S_IRWXU);
        const bool finished = KeepsOwnerAccess(mode);
        PosixAcls acls;
        if (ReadSourceAcls(sources_, *templatePath, ACL_BOTH, acls) == 0 &&
            WritePosixAcls(fd, acls, finished ? ACL_BOTH : ACL_DEFAULT) == 0 &&
            acls.defaults.empty()) {
            NoteFolderWithoutDefaultAcl(path);
        }
        if (!finished) unfinished_.push_back({path, *templatePath, mode});
        close(fd);
    }
    return true;
}

bool CDiskFile::CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                            const MessageTargetPtr& progressWindow) {
    std::string sourceName;
    const int sourceDir = sources_.Open(sourcePath, sourceName);
    Located item(folders_, targetPath);
    pending_.copy.reset();
    pending_.targetNew = std::exchange(nextTargetNew_, false);  // for this copy only
    keptPath_.clear();
    bool gone = false;
    if (item.Found() && !KeepVersion(item.dir, item.Name(), targetPath, false, gone)) {
        if (sources_.Root().empty()) sources_.Forget();
        return false;
    }
    if (deferPublishing_) ShareFolder(item.dir, targetPath);
    pending_.folderWithoutDefaultAcl = InFolderWithoutDefaultAcl(targetPath);
    const bool copied =
        CopyFileInto(CopySource{sourceDir, sourceName, sourcePath}, item.dir, item.name, targetPath,
                     progressWindow, stopRequested_, deferPublishing_ ? &pending_ : nullptr);
    if (sources_.Root().empty()) sources_.Forget();
    if (copied) {
        if (!pending_.copy) keptPath_.clear();  // published already: the version stays
        return true;
    }
    if (!keptPath_.empty()) versions_->Withdraw(std::exchange(keptPath_, {}));
    return Fail(LastCopyError());
}

void CDiskFile::ShareFolder(int dir, const std::string& targetPath) {
    const size_t slash = targetPath.rfind('/');
    const std::string_view folder(targetPath.data(), slash == std::string::npos ? 0 : slash);
    const uint64_t generation = folders_.Generation();
    if (dir < 0 || folders_.Root().empty()) {
        pending_.folder.reset();  // nothing kept between copies without a root
        return;
    }
    if (pending_.folder && folder == sharedFolderPath_ && generation == sharedGeneration_) return;
    const int shared = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    pending_.folder = shared >= 0 ? std::make_shared<const FolderHandle>(shared) : nullptr;
    sharedFolderPath_.assign(folder);
    sharedGeneration_ = generation;
}

void CDiskFile::NoteFolderWithoutDefaultAcl(const std::string& path) {
    if (folders_.Root().empty()) return;  // nothing kept between changes without a root
    folderWithoutDefaultAcl_ = path;
    folderWithoutDefaultAclGeneration_ = folders_.Generation();
}

bool CDiskFile::InFolderWithoutDefaultAcl(const std::string& targetPath) const {
    if (folderWithoutDefaultAcl_.empty() || folders_.Root().empty()) return false;
    const size_t slash = targetPath.rfind('/');
    return slash != std::string::npos &&
           std::string_view(targetPath.data(), slash) == folderWithoutDefaultAcl_ &&
           folders_.Generation() == folderWithoutDefaultAclGeneration_;
}

bool CDiskFile::MoveItem(const std::string& sourcePath, const std::string& targetPath) {
    if (rename(sourcePath.c_str(), targetPath.c_str()) == 0) return true;
    const int error = errno;
    if (error == EXDEV) {
        if (GetPathType(sourcePath) == PATH_FOLDER) return Fail(EXDEV);
        // The source goes only once the copy is complete under its name.
        const bool defer = deferPublishing_;
        deferPublishing_ = false;
        const bool copied = CopyOneFile(sourcePath, targetPath, nullptr);
        deferPublishing_ = defer;
        return copied && RemoveFile(sourcePath);
    }
    uint32_t saved = 0;
    GetAttributes(sourcePath, saved);
    if (saved == INVALID_FILE_ATTRIBUTES || !(saved & FILE_ATTRIBUTE_READONLY)) {
        return Fail(error);
    }
    uint32_t writable = saved & ~FILE_ATTRIBUTE_READONLY;
    SetAttributes(sourcePath, writable);
    if (rename(sourcePath.c_str(), targetPath.c_str()) != 0) {
        const int again = errno;
        SetAttributes(sourcePath, saved);
        return Fail(again);
    }
    SetAttributes(sourcePath, saved);  // gone now; the result does not matter
    SetAttributes(targetPath, saved);
    return true;
}

bool CDiskFile::SetAttributes(const std::string& path, const uint32_t& attributes) {
    Located item(folders_, path);
    struct stat st {};
    if (!item.Found()) return Fail(-item.dir);
    if (fstatat(item.dir, item.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (S_ISLNK(st.st_mode)) return !readOnly || Fail(EOPNOTSUPP);
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        mode &= ~mode_t{0222};
    } else if ((mode & 0222) == 0) {
        mode |= S_IWUSR;
    }
    if (mode == (st.st_mode & 07777)) return true;
    return fchmodat(item.dir, item.Name(), mode, AT_SYMLINK_NOFOLLOW) == 0 || Fail(errno);
}

bool CDiskFile::CarryMode(const std::string& path, const FindData& source,
                          const std::string& sourcePath) {
    Located item(folders_, path);
    struct stat st {};
    if (!item.Found()) return Fail(-item.dir);
    if (fstatat(item.dir, item.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    if (S_ISLNK(st.st_mode)) {
        return !(source.attributes & FILE_ATTRIBUTE_READONLY) || Fail(EOPNOTSUPP);
    }
    const bool ownerCarried = st.st_uid == source.owner && st.st_gid == source.group;
    const mode_t mode = CarriedMode(source.mode, ownerCarried);
    const bool folder = S_ISDIR(st.st_mode);
    const bool finished = !folder || KeepsOwnerAccess(mode);
    const mode_t now = finished ? mode : mode | S_IRWXU;
    int error = 0;
    if (now != (st.st_mode & 07777) && fchmodat(item.dir, item.Name(), now, AT_SYMLINK_NOFOLLOW)) {
        error = errno;
    }
    if (!sourcePath.empty()) {  // the ACLs after the mode, which rewrites an ACL's mask
        PosixAcls acls;
        int aclError = ReadSourceAcls(sources_, sourcePath, folder ? ACL_BOTH : ACL_ACCESS, acls);
        if (aclError == 0) {
            const unsigned parts = !folder ? ACL_ACCESS : finished ? ACL_BOTH : ACL_DEFAULT;
            aclError = WritePosixAclsAt(item.dir, item.Name(), acls, parts);
        }
        if (error == 0 && aclError != ENOTSUP && aclError != EOPNOTSUPP) error = aclError;
    }
    if (!finished) unfinished_.push_back({path, sourcePath, mode});
    return error == 0 || Fail(error);
}

void CDiskFile::FinishFolders(std::vector<UnfinishedFolder> folders) {
    auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const UnfinishedFolder& a, const UnfinishedFolder& b) {
                         return depth(a.path) > depth(b.path);
                     });
    for (const UnfinishedFolder& folder : folders) {
        Located item(folders_, folder.path);
        struct stat st {};
        if (!item.Found() || fstatat(item.dir, item.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            continue;
        }
        fchmodat(item.dir, item.Name(), folder.mode, AT_SYMLINK_NOFOLLOW);
        PosixAcls acls;
        if (!folder.sourcePath.empty() &&
            ReadSourceAcls(sources_, folder.sourcePath, ACL_ACCESS, acls) == 0) {
            WritePosixAclsAt(item.dir, item.Name(), acls, ACL_ACCESS);
        }
    }
}

bool CDiskFile::IsFolderItem(const std::string& path) {
    Located item(folders_, path);
    struct stat st {};
    return item.Found() && fstatat(item.dir, item.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

size_t CDiskFile::RemoveLeftovers(const std::string& folder) {
    const int dir = folders_.OpenFolder(folder);
    const size_t removed = dir >= 0 ? RemoveStaleLeftoversAt(dir) : 0;
    if (folders_.Root().empty()) folders_.Forget();
    return removed;
}

uint32_t CDiskFile::GetAttributes(const std::string& path, uint32_t& attributes) {
    FindData data;
    ItemKind kind;
    attributes = StatPath(path, data, kind) == 0 ? data.attributes : INVALID_FILE_ATTRIBUTES;
    return attributes;
}

bool CDiskFile::SetTimes(const std::string& path, const FileTime* creationTime,
                         const FileTime* lastAccessTime, const FileTime* lastWriteTime) {
    int error = 0;
    {
        Located item(folders_, path);
        if (!item.Found()) return Fail(-item.dir);
        error = ChangeTimes(item.dir, item.Name(), creationTime, lastAccessTime, lastWriteTime);
        if (error == 0) return true;
    }
    uint32_t saved = 0;
    GetAttributes(path, saved);
    if (saved == INVALID_FILE_ATTRIBUTES || !(saved & FILE_ATTRIBUTE_READONLY)) return Fail(error);
    uint32_t writable = saved & ~FILE_ATTRIBUTE_READONLY;
    SetAttributes(path, writable);
    {
        Located item(folders_, path);
        error = item.Found() ? ChangeTimes(item.dir, item.Name(), creationTime, lastAccessTime,
                                           lastWriteTime)
                             : -item.dir;
    }
    SetAttributes(path, saved);
    return error == 0 || Fail(error);
}

bool CDiskFile::GetTimes(const std::string& path, FileTime* creationTime, FileTime* lastAccessTime,
                         FileTime* lastWriteTime) {
    FindData data;
    ItemKind kind;
    if (StatPath(path, data, kind) != 0) return false;
    if (creationTime) *creationTime = ResolveCreationTime(path, data.creationTime);
    if (lastAccessTime) *lastAccessTime = data.lastAccessTime;
    if (lastWriteTime) *lastWriteTime = data.lastWriteTime;
    return true;
}

bool CDiskFile::ListFolder(const std::string& folder, EntryQueue& entries,
                           const FilterList& fileFilters, const FilterList& folderFilters,
                           ListStatus* status) {
    return ListInto(folder, entries, fileFilters, folderFilters, status, false);
}

bool CDiskFile::ListTree(const std::string& folder, EntryQueue& entries,
                         const FilterList& fileFilters, const FilterList& folderFilters,
                         ListStatus* status) {
    return ListInto(folder, entries, fileFilters, folderFilters, status, true);
}

bool CDiskFile::ListInto(const std::string& folder, EntryQueue& entries,
                         const FilterList& fileFilters, const FilterList& folderFilters,
                         ListStatus* status, bool recurse) {
    if (!EndsWithSlash(folder)) return false;
    FolderFacts facts;
    const bool withinMount = recurse && t_listWithinMount;
    // A folder's own listing goes straight into entries; a tree's is read first, because the
    // folder is closed before its subfolders are read, so a deep tree holds one descriptor.
    EntryQueue read;
    EntryQueue& found = recurse ? read : entries;
    std::vector<size_t> otherMounts;
    if (!ReadFolder(folder, fileFilters, folderFilters, found, facts,
                    withinMount ? &otherMounts : nullptr)) {
        if (status) status->NoteUnreadable(folder, facts.error);
    }
    if (status) {
        if (facts.leftovers) status->leftovers = true;
        if (status->device == 0) status->device = facts.device;  // the listed folder's own
        for (std::string& path : facts.reservedNames)
            status->reservedNames.push_back(std::move(path));
    }
    if (!recurse) return true;
    size_t nextMount = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        read.ReleaseBefore(i);  // a huge folder is not held twice while it is copied over
        const FindData data = read.Data(i);
        const std::string path = folder + data.name;
        entries.Add(path, data);
        const bool otherMount = nextMount < otherMounts.size() && otherMounts[nextMount] == i;
        if (otherMount) ++nextMount;
        if ((data.attributes & FILE_ATTRIBUTE_DIRECTORY) && !otherMount) {
            ListInto(path + "/", entries, fileFilters, folderFilters, status, true);
        }
    }
    return true;
}

int CDiskFile::GetPathType(const std::string& path) {
    if (path.empty() || (EndsWithSlash(path) && path != "/")) return PATH_MISSING;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return PATH_MISSING;
    if (S_ISDIR(st.st_mode)) return PATH_FOLDER;
    return S_ISREG(st.st_mode) ? PATH_FILE : PATH_MISSING;
}

bool CDiskFile::MakePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return Fail(EINVAL);
    if (path.size() >= PATH_MAX) return Fail(ENAMETOOLONG);
    const std::string work = WithTrailingSlash(path);
    failure_ = {ENOTDIR, "", false};  // unless a folder that could not be made tells more
    // The first separator ends the root part (the empty text before the leading '/').
    for (size_t at = work.find('/', 1); at != std::string::npos; at = work.find('/', at + 1)) {
        std::string prefix = work.substr(0, at);
        if (GetPathType(prefix) != PATH_FOLDER && !MakeFolder(nullptr, prefix)) {
            failure_.item = prefix;
        }
    }
    return GetPathType(path) == PATH_FOLDER || Fail(failure_.error, failure_.item);
}
