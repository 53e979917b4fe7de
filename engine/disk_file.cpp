#include "engine/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "engine/copy_file.h"
#include "engine/copy_leftover.h"
#include "engine/name_filter.h"
#include "platform/file_info.h"
#include "platform/text.h"

namespace {

void RecordFailure(ListStatus* status, const std::string& folder, int error) {
    if (!status) return;
    if (status->readable) {
        status->readable = false;
        status->error = error;
        status->failedFolder = folder;
    }
    status->failures.push_back({folder, error});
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

struct Found {
    FindData data;
    bool folder;
};

// Reads the visible items of one folder, in the order the file system returns them. Returns
// false with errno set when the folder cannot be opened or read to its end; the items read
// until then are kept.
bool ReadFolder(const std::string& folder, const FilterList& fileFilters,
                const FilterList& folderFilters, std::vector<Found>& found, int& error) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        error = errno;
        close(fd);
        return false;
    }
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) {
                error = errno;
                complete = false;
            }
            break;
        }
        if (IsCopyLeftover(entry->d_name)) continue;  // an interrupted copy's, no user item
        if (SkipByEntryType(entry->d_type, entry->d_name, fileFilters, folderFilters)) continue;
        Found item;
        ItemKind kind;
        int statError = StatEntryAt(fd, entry->d_name, item.data, kind);
        if (statError == ENOENT) continue;  // removed since it was read
        if (statError != 0) {
            error = statError;
            complete = false;
            continue;
        }
        if (kind == ItemKind::Special) continue;
        item.folder = kind == ItemKind::Folder;
        if (entry->d_type == DT_UNKNOWN || (entry->d_type == DT_DIR) != item.folder) {
            const FilterList& filters = item.folder ? folderFilters : fileFilters;
            if (MatchAnyPattern(filters, entry->d_name)) continue;
        }
        item.data.name = entry->d_name;
        found.push_back(std::move(item));
    }
    closedir(dir);
    return complete;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets times, and records the creation time where the item can hold one. 0 or the errno.
int ChangeTimes(const std::string& path, const FileTime* creationTime,
                const FileTime* lastAccessTime, const FileTime* lastWriteTime) {
    timespec times[2];
    times[0] = lastAccessTime ? TimespecFromFileTime(*lastAccessTime) : timespec{0, UTIME_OMIT};
    times[1] = lastWriteTime ? TimespecFromFileTime(*lastWriteTime) : timespec{0, UTIME_OMIT};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!creationTime || *creationTime == 0) return 0;
    int error = WriteCreationTime(path, *creationTime);
    if (error == ENOTSUP || error == EOPNOTSUPP) return 0;  // no user attributes here
    if (error == EPERM && IsLink(path)) return 0;           // links hold none
    return error;
}

}  // namespace

bool CDiskFile::RemoveFile(const std::string& path) {
    if (unlink(path.c_str()) == 0) return true;
    uint32_t normal = FILE_ATTRIBUTE_NORMAL;
    SetAttributes(path, normal);
    return unlink(path.c_str()) == 0;
}

bool CDiskFile::RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                                 const FilterList& folderFilters) {
    // Never through a link: deleting a link's "contents" would delete what it points to.
    if (IsLink(path)) return false;
    EntryQueue entries;
    ListTree(WithTrailingSlash(path), entries, fileFilters, folderFilters);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->data.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            rmdir(it->path.c_str());
        } else if (unlink(it->path.c_str()) != 0) {
            uint32_t normal = FILE_ATTRIBUTE_NORMAL;
            SetAttributes(it->path, normal);
            unlink(it->path.c_str());
        }
    }
    return rmdir(path.c_str()) == 0;
}

bool CDiskFile::MakeFolder(const std::string* templatePath, const std::string& path) {
    if (!templatePath) return mkdir(path.c_str(), 0777) == 0;
    struct stat st {};
    if (stat(templatePath->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The owner keeps rwx: a read-only source folder must not stop its contents being synced.
    const mode_t mode = (st.st_mode & 07777) | S_IRWXU;
    if (mkdir(path.c_str(), mode) != 0) return false;
    chmod(path.c_str(), mode);  // mkdir applied the umask
    return true;
}

bool CDiskFile::CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                            const MessageTargetPtr& progressWindow) {
    return CopyFileWithProgress(sourcePath, targetPath, progressWindow, stopRequested_);
}

bool CDiskFile::MoveItem(const std::string& sourcePath, const std::string& targetPath) {
    if (rename(sourcePath.c_str(), targetPath.c_str()) == 0) return true;
    if (errno == EXDEV) {
        if (GetPathType(sourcePath) == PATH_FOLDER) return false;
        return CopyOneFile(sourcePath, targetPath, nullptr) && RemoveFile(sourcePath);
    }
    uint32_t saved = 0;
    GetAttributes(sourcePath, saved);
    if (saved == INVALID_FILE_ATTRIBUTES || !(saved & FILE_ATTRIBUTE_READONLY)) return false;
    uint32_t writable = saved & ~FILE_ATTRIBUTE_READONLY;
    SetAttributes(sourcePath, writable);
    if (rename(sourcePath.c_str(), targetPath.c_str()) != 0) {
        SetAttributes(sourcePath, saved);
        return false;
    }
    SetAttributes(sourcePath, saved);  // gone now; the result does not matter
    SetAttributes(targetPath, saved);
    return true;
}

bool CDiskFile::SetAttributes(const std::string& path, const uint32_t& attributes) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (S_ISLNK(st.st_mode)) return !readOnly;
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        mode &= ~mode_t{0222};
    } else if ((mode & 0222) == 0) {
        mode |= S_IWUSR;
    }
    if (mode == (st.st_mode & 07777)) return true;
    return chmod(path.c_str(), mode) == 0;
}

uint32_t CDiskFile::GetAttributes(const std::string& path, uint32_t& attributes) {
    FindData data;
    ItemKind kind;
    attributes = StatPath(path, data, kind) == 0 ? data.attributes : INVALID_FILE_ATTRIBUTES;
    return attributes;
}

bool CDiskFile::SetTimes(const std::string& path, const FileTime* creationTime,
                         const FileTime* lastAccessTime, const FileTime* lastWriteTime) {
    if (ChangeTimes(path, creationTime, lastAccessTime, lastWriteTime) == 0) return true;
    uint32_t saved = 0;
    GetAttributes(path, saved);
    if (saved == INVALID_FILE_ATTRIBUTES || !(saved & FILE_ATTRIBUTE_READONLY)) return false;
    uint32_t writable = saved & ~FILE_ATTRIBUTE_READONLY;
    SetAttributes(path, writable);
    const bool changed = ChangeTimes(path, creationTime, lastAccessTime, lastWriteTime) == 0;
    SetAttributes(path, saved);
    return changed;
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
    std::vector<Found> found;
    int error = 0;
    if (!ReadFolder(folder, fileFilters, folderFilters, found, error)) {
        RecordFailure(status, folder, error);
    }
    // The folder is closed before its subfolders are read, so a deep tree holds one descriptor.
    for (Found& item : found) {
        FileEntry& entry = entries.emplace_back();
        entry.path = recurse ? folder + item.data.name : folder;
        entry.data = std::move(item.data);
        if (recurse && item.folder) {
            std::string sub = entry.path + "/";
            ListInto(sub, entries, fileFilters, folderFilters, status, true);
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
    if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
    const std::string work = WithTrailingSlash(path);
    // The first separator ends the root part (the empty text before the leading '/').
    for (size_t at = work.find('/', 1); at != std::string::npos; at = work.find('/', at + 1)) {
        std::string prefix = work.substr(0, at);
        if (GetPathType(prefix) != PATH_FOLDER) MakeFolder(nullptr, prefix);
    }
    return GetPathType(path) == PATH_FOLDER;
}
