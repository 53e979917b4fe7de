#include "platform/file_copy_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_info.h"

namespace {

// A list of a few names, or a short value, is read with one call into a buffer of this size.
constexpr size_t FIRST_READ = 256;
constexpr const char* ACCESS_ACL_NAME = "system.posix_acl_access";

bool NotSupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Reads a list of attribute names or an attribute's value through read(buffer, size) (flistxattr
// or fgetxattr on one item): a short one with one call, a longer one after asking its size, and
// again if it grew in between. 0 or the errno.
template <typename Read>
int ReadWhole(Read read, std::vector<char>& into) {
    char first[FIRST_READ];
    const ssize_t shortRead = read(first, sizeof first);
    if (shortRead >= 0) {
        into.assign(first, first + shortRead);
        return 0;
    }
    if (errno != ERANGE) return errno;
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return errno;
        into.resize(static_cast<size_t>(size));
        if (size == 0) return 0;
        const ssize_t got = read(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
}

// The names of fd's attributes, NUL-separated. 0 or the errno.
int ListNames(int fd, std::vector<char>& names) {
    return ReadWhole([fd](char* buffer, size_t size) { return flistxattr(fd, buffer, size); },
                     names);
}

int ReadValue(int fd, const char* name, std::vector<char>& value) {
    return ReadWhole(
        [fd, name](char* buffer, size_t size) { return fgetxattr(fd, name, buffer, size); }, value);
}

// A recorded creation time as ReadRecordedCreationTimeFd reads one: 8 bytes, not all 0.
bool IsRecordedCreationTime(const char* name, const std::vector<char>& value) {
    if (std::strcmp(name, CREATION_TIME_XATTR) != 0 || value.size() != 8) return false;
    for (char byte : value) {
        if (byte != 0) return true;
    }
    return false;
}

}  // namespace

int CopyUserAttributes(int sourceFd, int targetFd, SourceAttributeNames* seen) {
    SourceAttributeNames ignored;
    SourceAttributeNames& facts = seen ? *seen : ignored;
    facts = {};
    std::vector<char> names;
    int error = ListNames(sourceFd, names);
    if (error != 0) {
        facts.listed = NotSupported(error);  // no attributes at all, so no ACL either
        return facts.listed ? 0 : error;
    }
    facts.listed = true;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        if (std::strcmp(names.data() + at, ACCESS_ACL_NAME) == 0) facts.accessAcl = true;
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        error = ReadValue(sourceFd, name, value);
        if (error == ENODATA) continue;  // removed in between
        if (error != 0) return error;
        if (fsetxattr(targetFd, name, value.data(), value.size(), 0) != 0) {
            return NotSupported(errno) ? 0 : errno;
        }
        if (IsRecordedCreationTime(name, value)) facts.creationTimeCopied = true;
    }
    return 0;
}

bool CarryOwner(int fd, uid_t owner, gid_t group) {
    if (fchown(fd, owner, group) == 0) return true;
    fchown(fd, static_cast<uid_t>(-1), group);  // a group of the user's own, at least
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == owner && st.st_gid == group;
}

bool CarryOwnerAt(int dirFd, const char* name, uid_t owner, gid_t group) {
    if (fchownat(dirFd, name, owner, group, AT_SYMLINK_NOFOLLOW) == 0) return true;
    fchownat(dirFd, name, static_cast<uid_t>(-1), group, AT_SYMLINK_NOFOLLOW);
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == owner &&
           st.st_gid == group;
}
