#pragma once
// Pieces of a file copy that the file metadata helpers do not cover: the extended attributes of
// the user namespace, which a copy carries from the source to the new file, and the owner,
// group and set-id bits.
//
// Owner and group travel where the process may give them (root, or CAP_CHOWN; a user may give
// a file a group of its own). The setuid and setgid bits travel only together with both: a
// file that ends up with another owner or group than its source loses them, so that a copy
// made by a privileged sync never turns another user's set-id program into one of its own.

#include <sys/types.h>

#include <string>

// What CopyUserAttributes learnt of the source from the names of its attributes, so that a copy
// needs no second look at the source for them.
struct SourceAttributeNames {
    // A recorded creation time (CREATION_TIME_XATTR, 8 bytes, not 0) was among those copied.
    bool creationTimeCopied = false;
    // The names were read (a file system that keeps no attributes has none), and whether the
    // POSIX access ACL (system.posix_acl_access) was among them.
    bool listed = false;
    bool accessAcl = false;
};

// Copies every user.* extended attribute of sourceFd onto targetFd. Returns 0, or the errno of
// the first failure other than "not supported" (a file system without user attributes on either
// side has nothing to copy). A short list of names and short values are read with one call
// each. seen (optional) receives what the names told.
int CopyUserAttributes(int sourceFd, int targetFd, SourceAttributeNames* seen = nullptr);

// Gives fd the owner and group, as far as the process may. True when fd then has both.
bool CarryOwner(int fd, uid_t owner, gid_t group);
// The same for the item `name` in the folder dirFd, links not followed (for a link itself).
bool CarryOwnerAt(int dirFd, const char* name, uid_t owner, gid_t group);

// The permission bits a copy gives: the source's, without setuid and setgid unless the owner
// and group were carried.
inline mode_t CarriedMode(mode_t sourceMode, bool ownerCarried) {
    const mode_t mode = sourceMode & 07777;
    return ownerCarried ? mode : mode & ~mode_t{06000};
}
