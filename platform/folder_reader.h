#pragma once
// The entries of an open folder, read straight from the kernel in large batches
// (getdents64): the listing of the analysis needs no more than that, and the directory stream
// of the C library would cost two more system calls per folder to set up.
//
//   FolderReader reader(fd);  // fd: the folder, opened with O_DIRECTORY
//   unsigned char type;
//   int error = 0;
//   while (const char* name = reader.Next(type, error)) { ... }   // "." and ".." included
//   if (error != 0) ... the folder could not be read to its end

#include <cstddef>

class FolderReader {
public:
    explicit FolderReader(int fd) : fd_(fd) {}
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The next entry's name, valid until the next call, and its type (a DT_ value, DT_UNKNOWN
    // where the file system does not say); null at the end, or after a failure (error is then
    // its errno).
    const char* Next(unsigned char& type, int& error);

private:
    int fd_;
    size_t size_ = 0;  // bytes in buffer_
    size_t at_ = 0;    // the next entry's offset
    alignas(8) char buffer_[32768];
};
