#pragma once
// File metadata as the engine sees it: directory entry records from statx, derived attributes,
// FILETIME <-> timespec, and creation times.
//
// Creation times: Linux cannot set a birth time, so a set creation time is recorded in the
// extended attribute user.twinfold.crtime (8 bytes, the FILETIME little-endian). Where an item
// has that attribute it is the creation time; else its birth time (statx STATX_BTIME); else 0,
// "not known". Listing fills only the birth time (no attribute read per entry);
// ResolveCreationTime* looks the attribute up where a creation time is actually compared or
// carried. A symbolic link can hold no user attribute, so its creation time is never known (0).

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/find_data.h"

inline constexpr const char* CREATION_TIME_XATTR = "user.twinfold.crtime";

// 100 ns ticks since 1601 from seconds and nanoseconds since 1970 (sub-100 ns digits dropped).
FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
timespec TimespecFromFileTime(FileTime time);

// Attributes of an item from its mode and name: 0x10 folder, 0x01 owner write bit clear, 0x02
// name starting with '.', 0x400 symbolic link, 0x80 when no other bit is set.
uint32_t DeriveAttributes(mode_t mode, std::string_view name);

// The kind of an item as the listings see it.
enum class ItemKind { Missing, File, Folder, Link, Special };

// statx of `name` relative to the open folder dirFd, links not followed. Fills data (all but
// the name) and kind. Returns 0 or the errno.
int StatEntryAt(int dirFd, const char* name, FindData& data, ItemKind& kind);
// The same for a path (the name part of the path gives the hidden bit).
int StatPath(const std::string& path, FindData& data, ItemKind& kind);

// The creation time as the comparison sees it: the recorded attribute when present, else
// birthTime (which listing leaves 0 for a link). recordable (optional) is set to false when the
// item's file system holds no user attributes: a target there can never take a source's
// creation time, so the comparison treats its creation time as not known.
FileTime ResolveCreationTime(const std::string& path, FileTime birthTime,
                             bool* recordable = nullptr);
FileTime ResolveCreationTimeFd(int fd, FileTime birthTime, bool* recordable = nullptr);

// Records a creation time on an item. Returns 0, or the errno; ENOTSUP/EPERM mean the item or
// its file system cannot hold one (a link, a file system without user attributes).
int WriteCreationTime(const std::string& path, FileTime time);
int WriteCreationTimeFd(int fd, FileTime time);
// The same for the item `name` of the folder dirFd, never through a link (a link: ENOTSUP).
int WriteCreationTimeAt(int dirFd, const char* name, FileTime time);
// The recorded creation time, 0 when there is none.
FileTime ReadRecordedCreationTimeFd(int fd);

// The target text of a symbolic link relative to dirFd (AT_FDCWD for a path). 0 or the errno.
int ReadLinkTarget(int dirFd, const char* name, std::string& target);

// The last component of a path ("/a/b.txt" -> "b.txt", "/a/b/" -> "b", "/" -> "").
std::string_view BaseName(std::string_view path);
