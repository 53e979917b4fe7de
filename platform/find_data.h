#pragma once
// The directory entry record: attributes, the three times and the size of one listed item.

#include <cstdint>
#include <string>

// 100-nanosecond ticks since 1601-01-01 UTC.
using FileTime = uint64_t;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600ULL;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;  // never set here
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;  // never set here
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The fields are ordered to leave no padding: the analysis keeps one per planned operation.
struct FindData {
    uint32_t attributes = 0;
    // The permission mode (07777: rwx of owner, group and others, sticky, setuid, setgid) and
    // the owner and group, which a copy carries where it may.
    uint32_t mode = 0;
    // 0 means "not known" (no birth time and no recorded creation time).
    FileTime creationTime = 0;
    FileTime lastAccessTime = 0;
    FileTime lastWriteTime = 0;
    uint64_t size = 0;  // for a symbolic link: the length of its target text
    std::string name;
    uint32_t owner = 0;
    uint32_t group = 0;
};
