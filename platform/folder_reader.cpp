/*
 * Hands out folder entries one at a time from a buffer that getdents64 refills once it is used up.
 */
#include "platform/folder_reader.h"

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>

const char* FolderReader::Next(unsigned char& type, int& error) {
    if (at_ >= size_) {
        ssize_t got;
        do {
            got = getdents64(fd_, buffer_, sizeof buffer_);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            return nullptr;
        }
        size_ = static_cast<size_t>(got);
        at_ = 0;
    }
    // The kernel's record has the layout of the C library's dirent64.
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at_);
    // Records differ in length, so each one's d_reclen leads to the next.
    at_ += entry->d_reclen;
    type = entry->d_type;
    return entry->d_name;
}
