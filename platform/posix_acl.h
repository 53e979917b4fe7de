#pragma once
// POSIX access control lists carried from a source item to its copy as raw extended attributes:
// system.posix_acl_access (files and folders) and system.posix_acl_default (folders, what new
// items inside inherit). The kernel reads and writes them in one format, so a value read from
// one item is written to another unchanged; no library is needed. An item whose permissions
// its mode says in full has no such attribute.
//
// An access ACL also sets the owner, group (its mask) and other bits of the mode, so it is
// written after the mode: a mode change rewrites the mask, and the ACL then agrees with the
// source's mode. A target whose file system keeps no ACLs cannot take a source's: the write
// fails with ENOTSUP (EOPNOTSUPP), and the calling thread notes it for TakePosixAclLoss.
//
//   PosixAcls acls;
//   ReadPosixAclsPath("/src/shared", true, acls);   // access and default ACL of a folder
//   WritePosixAcls(targetFd, acls, ACL_BOTH);       // the target's now equal the source's

#include <string>

struct PosixAcls {
    std::string access;    // raw value; empty when the item has none
    std::string defaults;  // raw default ACL of a folder; empty when it has none
};

// Which of the two an operation touches.
constexpr unsigned ACL_ACCESS = 1;
constexpr unsigned ACL_DEFAULT = 2;
constexpr unsigned ACL_BOTH = ACL_ACCESS | ACL_DEFAULT;

// The ACLs of fd (the default one only with `parts` holding ACL_DEFAULT). 0 or the errno; a
// file system that keeps no ACLs gives none, with 0.
int ReadPosixAcls(int fd, unsigned parts, PosixAcls& acls);
// The same for path, the last component not followed.
int ReadPosixAclsPath(const std::string& path, unsigned parts, PosixAcls& acls);

// Makes the chosen ACLs of fd those in acls: set where given, removed where empty, left alone
// where already equal. 0, or the errno of the first failure.
int WritePosixAcls(int fd, const PosixAcls& acls, unsigned parts);
// The same for the item `name` of the folder dirFd, never through a link.
int WritePosixAclsAt(int dirFd, const char* name, const PosixAcls& acls, unsigned parts);

// What a caller knows already of the access ACLs of a copy's two files, so that they are not
// asked for.
struct KnownAccessAcls {
    // The source's attribute names were listed and have no access ACL among them (a file system
    // lists the ACL that an item has, which `ls -l` relies on for its '+').
    bool sourceHasNone = false;
    // The target is a file just made in a folder without a default ACL, so it inherited none.
    bool targetHasNone = false;
};

// The access ACL of the file sourceFd onto targetFd, as WritePosixAcls. 0 or the errno.
int CarryPosixAcls(int sourceFd, int targetFd, KnownAccessAcls known = {});

// Whether the chosen ACLs of two items differ (links not followed). A target whose file system
// keeps no ACLs, and an item that cannot be asked, count as equal: a comparison never plans
// what cannot be done.
bool PosixAclsDiffer(const std::string& source, const std::string& target, unsigned parts);

// Whether a write on this thread, since the last call, could not give a target a source's ACL
// because the target's file system keeps none. Resets the note.
bool TakePosixAclLoss();
