#include "platform/posix_acl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* ACCESS_NAME = "system.posix_acl_access";
constexpr const char* DEFAULT_NAME = "system.posix_acl_default";
// A list of a few entries (4 bytes of header, 8 per entry) is read with one call.
constexpr size_t FIRST_READ = 256;

thread_local bool t_aclLost = false;

bool NotSupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// An item reached through a descriptor, or by name: a name's last component is followed only
// where it is a /proc/self/fd link, which leads to the item itself.
struct Item {
    int fd = -1;
    const char* path = nullptr;
    bool follow = false;

    ssize_t Get(const char* name, void* value, size_t size) const {
        if (fd >= 0) return fgetxattr(fd, name, value, size);
        return follow ? getxattr(path, name, value, size) : lgetxattr(path, name, value, size);
    }
    int Set(const char* name, const std::string& value) const {
        if (fd >= 0) return fsetxattr(fd, name, value.data(), value.size(), 0);
        return follow ? setxattr(path, name, value.data(), value.size(), 0)
                      : lsetxattr(path, name, value.data(), value.size(), 0);
    }
    int Remove(const char* name) const {
        if (fd >= 0) return fremovexattr(fd, name);
        return follow ? removexattr(path, name) : lremovexattr(path, name);
    }
};

// One ACL of item into value (left empty when there is none). 0 or the errno; kept (optional)
// becomes false when the item's file system keeps no ACLs.
int ReadValue(const Item& item, const char* name, std::string& value, bool* kept = nullptr) {
    value.resize(FIRST_READ);
    for (;;) {
        const ssize_t got = item.Get(name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return 0;
        }
        const int error = errno;
        value.clear();
        if (error == ENODATA) return 0;
        if (NotSupported(error)) {
            if (kept) *kept = false;
            return 0;
        }
        if (error != ERANGE) return error;
        const ssize_t size = item.Get(name, nullptr, 0);  // larger than the first read
        if (size < 0) return errno == ENODATA ? 0 : errno;
        value.resize(static_cast<size_t>(size));
    }
}

// Makes one ACL of item `wanted`; nothing is written where it already is. noneThere: the caller
// knows that the item has none, which is then not read.
int WriteValue(const Item& item, const char* name, const std::string& wanted,
               bool noneThere = false) {
    if (noneThere && wanted.empty()) return 0;
    std::string current;
    bool kept = true;
    const bool known = noneThere || ReadValue(item, name, current, &kept) == 0;
    if (known && current == wanted) return 0;  // also: none wanted where none can be kept
    if (wanted.empty()) {
        if (item.Remove(name) == 0 || errno == ENODATA || NotSupported(errno)) return 0;
        return errno;
    }
    if (item.Set(name, wanted) == 0) return 0;
    const int error = errno;
    if (NotSupported(error)) t_aclLost = true;
    return error;
}

int Read(const Item& item, unsigned parts, PosixAcls& acls, bool* kept = nullptr) {
    acls = {};
    int error = 0;
    if (parts & ACL_ACCESS) error = ReadValue(item, ACCESS_NAME, acls.access, kept);
    if (error == 0 && (parts & ACL_DEFAULT)) {
        error = ReadValue(item, DEFAULT_NAME, acls.defaults, kept);
    }
    return error;
}

int Write(const Item& item, const PosixAcls& acls, unsigned parts) {
    int first = 0;
    if (parts & ACL_ACCESS) first = WriteValue(item, ACCESS_NAME, acls.access);
    if (parts & ACL_DEFAULT) {
        const int error = WriteValue(item, DEFAULT_NAME, acls.defaults);
        if (first == 0) first = error;
    }
    return first;
}

}  // namespace

int ReadPosixAcls(int fd, unsigned parts, PosixAcls& acls) {
    return Read(Item{fd, nullptr, false}, parts, acls);
}

int ReadPosixAclsPath(const std::string& path, unsigned parts, PosixAcls& acls) {
    return Read(Item{-1, path.c_str(), false}, parts, acls);
}

int WritePosixAcls(int fd, const PosixAcls& acls, unsigned parts) {
    return Write(Item{fd, nullptr, false}, acls, parts);
}

// Through an O_PATH handle, which pins the item without opening it for reading (a target may
// have no read permission for its owner), and its /proc name: extended attributes cannot be
// written through an O_PATH handle itself.
int WritePosixAclsAt(int dirFd, const char* name, const PosixAcls& acls, unsigned parts) {
    const int fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && S_ISLNK(st.st_mode)) error = ELOOP;  // a link has no ACLs of its own
    if (error == 0) {
        const std::string handle = "/proc/self/fd/" + std::to_string(fd);
        error = Write(Item{-1, handle.c_str(), true}, acls, parts);
    }
    close(fd);
    return error;
}

int CarryPosixAcls(int sourceFd, int targetFd, KnownAccessAcls known) {
    PosixAcls acls;
    if (!known.sourceHasNone) {
        if (const int error = ReadPosixAcls(sourceFd, ACL_ACCESS, acls)) return error;
    }
    return WriteValue(Item{targetFd, nullptr, false}, ACCESS_NAME, acls.access,
                      known.targetHasNone);
}

bool PosixAclsDiffer(const std::string& source, const std::string& target, unsigned parts) {
    PosixAcls sourceAcls;
    PosixAcls targetAcls;
    bool kept = true;
    if (ReadPosixAclsPath(source, parts, sourceAcls) != 0) return false;
    if (Read(Item{-1, target.c_str(), false}, parts, targetAcls, &kept) != 0 || !kept) {
        return false;
    }
    return sourceAcls.access != targetAcls.access || sourceAcls.defaults != targetAcls.defaults;
}

bool TakePosixAclLoss() {
    const bool lost = t_aclLost;
    t_aclLost = false;
    return lost;
}
