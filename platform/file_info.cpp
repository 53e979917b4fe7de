/*
 * Turns what the kernel reports about an item into FindData and converts between Unix times and
 * FileTime ticks. StatEntryAt and StatPath make one statx call each, then share FillFromStatx and
 * DeriveAttributes. Creation times take a second path through an extended attribute: the writers
 * encode 8 bytes, and the readers decode them or fall back to the birth time or 0. Functions that
 * return an int give 0 or the errno.
 */
#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int64_t TICKS_PER_SECOND = 10'000'000;
constexpr unsigned STAT_MASK = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE |
                               STATX_ATIME | STATX_MTIME | STATX_BTIME;

FileTime FromStatx(const statx_timestamp& t) {
    return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

// Leaves the name and attributes to the caller. Sockets, pipes and devices all become Special.
void FillFromStatx(const struct statx& st, FindData& data, ItemKind& kind) {
    const mode_t type = st.stx_mode & S_IFMT;
    kind = type == S_IFREG   ? ItemKind::File
           : type == S_IFDIR ? ItemKind::Folder
           : type == S_IFLNK ? ItemKind::Link
                             : ItemKind::Special;
    // A folder's own size depends on its file system and says nothing about its content, so it
    // counts as 0.
    data.size = type == S_IFDIR ? 0 : st.stx_size;
    data.mode = st.stx_mode & 07777;
    data.owner = st.stx_uid;
    data.group = st.stx_gid;
    data.lastWriteTime = FromStatx(st.stx_mtime);
    data.lastAccessTime = FromStatx(st.stx_atime);
    // A link's birth time is never kept by a copy, so it is not known (see the header).
    data.creationTime =
        (st.stx_mask & STATX_BTIME) && type != S_IFLNK ? FromStatx(st.stx_btime) : 0;
}

// Shifts put the lowest byte first whatever the machine's byte order: 0x0102 becomes 02 01 and six
// zero bytes.
void EncodeLittleEndian(FileTime time, unsigned char bytes[8]) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(time >> (8 * i));
}

FileTime DecodeLittleEndian(const unsigned char bytes[8]) {
    FileTime time = 0;
    for (int i = 7; i >= 0; --i) time = (time << 8) | bytes[i];
    return time;
}

// Interprets a getxattr result: the recorded time, else the birth time.
FileTime ChooseCreationTime(ssize_t length, const unsigned char bytes[8], FileTime birthTime,
                            bool* recordable) {
    // Reads errno, so callers must come here straight from the getxattr call. A merely absent
    // attribute (ENODATA) leaves recordable true.
    if (recordable) *recordable = !(length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP));
    // A value of another length is not a recorded time. A longer one fails with ERANGE, since the
    // buffer holds 8 bytes, and also gives the birth time.
    return length == 8 ? DecodeLittleEndian(bytes) : birthTime;
}

}  // namespace

// For 0 s and 150 ns the result is 116444736000000000 + 1 ticks. Times before 1601 would wrap
// round as unsigned, so they become 0.
FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks =
        (seconds + static_cast<int64_t>(FILETIME_UNIX_EPOCH_SECONDS)) * TICKS_PER_SECOND +
        nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<FileTime>(ticks);
}

timespec TimespecFromFileTime(FileTime time) {
    int64_t ticks = static_cast<int64_t>(time) -
                    static_cast<int64_t>(FILETIME_UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND;
    int64_t seconds = ticks / TICKS_PER_SECOND;
    int64_t rest = ticks % TICKS_PER_SECOND;
    // Division rounds towards zero, but tv_nsec must not be negative. One tick before 1970 gives
    // seconds 0 and rest -1, corrected to -1 s and 999999900 ns.
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        seconds -= 1;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest * 100);
    return t;
}

// A folder ".git" with mode 0555 gives 0x10 | 0x01 | 0x02 = 0x13; a writable file "a.txt" gives
// 0x80.
uint32_t DeriveAttributes(mode_t mode, std::string_view name) {
    uint32_t attributes = 0;
    if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // A link's own mode bits carry no meaning on Linux, so a link is never marked read-only.
    if (S_ISLNK(mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    } else if ((mode & S_IWUSR) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!name.empty() && name.front() == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

int StatEntryAt(int dirFd, const char* name, FindData& data, ItemKind& kind) {
    struct statx st;
    // Without AT_NO_AUTOMOUNT, looking at an entry could mount a file system.
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STAT_MASK, &st) != 0) {
        // Any failure reports Missing, also a denied access; only the returned errno tells them
        // apart.
        kind = ItemKind::Missing;
        return errno;
    }
    FillFromStatx(st, data, kind);
    data.attributes = DeriveAttributes(st.stx_mode, name);
    return 0;
}

int StatPath(const std::string& path, FindData& data, ItemKind& kind) {
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STAT_MASK, &st) != 0) {
        kind = ItemKind::Missing;
        return errno;
    }
    FillFromStatx(st, data, kind);
    data.attributes = DeriveAttributes(st.stx_mode, BaseName(path));
    return 0;
}

FileTime ResolveCreationTime(const std::string& path, FileTime birthTime, bool* recordable) {
    unsigned char bytes[8];
    // lgetxattr looks at a link itself, so the target's recorded time is not taken for the link's.
    ssize_t length = lgetxattr(path.c_str(), CREATION_TIME_XATTR, bytes, sizeof bytes);
    return ChooseCreationTime(length, bytes, birthTime, recordable);
}

FileTime ResolveCreationTimeFd(int fd, FileTime birthTime, bool* recordable) {
    unsigned char bytes[8];
    ssize_t length = fgetxattr(fd, CREATION_TIME_XATTR, bytes, sizeof bytes);
    return ChooseCreationTime(length, bytes, birthTime, recordable);
}

int WriteCreationTime(const std::string& path, FileTime time) {
    unsigned char bytes[8];
    EncodeLittleEndian(time, bytes);
    return lsetxattr(path.c_str(), CREATION_TIME_XATTR, bytes, sizeof bytes, 0) == 0 ? 0 : errno;
}

int WriteCreationTimeFd(int fd, FileTime time) {
    unsigned char bytes[8];
    EncodeLittleEndian(time, bytes);
    return fsetxattr(fd, CREATION_TIME_XATTR, bytes, sizeof bytes, 0) == 0 ? 0 : errno;
}

// Through an O_PATH handle, which pins the item without opening it for reading or writing, and
// its /proc name: extended attributes cannot be set on an O_PATH handle itself.
int WriteCreationTimeAt(int dirFd, const char* name, FileTime time) {
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, which is why the type is
    // checked below.
    const int fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && S_ISLNK(st.st_mode)) error = ENOTSUP;  // links hold no user attributes
    if (error == 0) {
        unsigned char bytes[8];
        EncodeLittleEndian(time, bytes);
        const std::string handle = "/proc/self/fd/" + std::to_string(fd);
        // setxattr follows the /proc name to the pinned item, even if the folder entry has been
        // replaced since the open.
        error =
            setxattr(handle.c_str(), CREATION_TIME_XATTR, bytes, sizeof bytes, 0) == 0 ? 0 : errno;
    }
    // error was saved before this, as close may change errno.
    close(fd);
    return error;
}

FileTime ReadRecordedCreationTimeFd(int fd) {
    unsigned char bytes[8];
    return fgetxattr(fd, CREATION_TIME_XATTR, bytes, sizeof bytes) == 8 ? DecodeLittleEndian(bytes)
                                                                        : 0;
}

int ReadLinkTarget(int dirFd, const char* name, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlinkat(dirFd, name, buffer.data(), buffer.size());
        if (n < 0) return errno;
        // readlinkat cuts a long target without an error, so a full buffer may be incomplete: a
        // target of exactly 256 bytes is read again with 512. On failure, target keeps its old
        // text.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            target = std::move(buffer);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string_view BaseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    // The result points into the caller's text and is valid only as long as that is.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
