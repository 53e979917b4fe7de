#include "engine/file_system_flusher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

FileSystemFlusher::~FileSystemFlusher() {
    Join();
    for (const auto& [device, fd] : handles_) close(fd);
}

void FileSystemFlusher::Add(std::vector<int> handles) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (int fd : handles) {
        struct stat st {};
        bool known = fstat(fd, &st) != 0;
        for (const auto& [device, handle] : handles_) known = known || device == st.st_dev;
        if (known) {
            close(fd);
        } else {
            handles_.emplace_back(st.st_dev, fd);
        }
    }
    if (!handles_.empty() && !thread_.joinable() && !stop_) {
        try {
            thread_ = std::thread(&FileSystemFlusher::Run, this);
        } catch (const std::system_error&) {
            // No thread: everything is flushed at the end only.
        }
    }
}

// Handles are only added and closed under the lock or after the thread has gone, so the copy
// taken for one round stays valid while syncfs waits without the lock.
void FileSystemFlusher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, FLUSH_INTERVAL, [&] { return stop_; });
        if (stop_) return;
        const std::vector<std::pair<dev_t, int>> round = handles_;
        lock.unlock();
        int error = 0;
        for (const auto& [device, fd] : round) {
            if (syncfs(fd) != 0 && error == 0) error = errno;
        }
        lock.lock();
        if (error_ == 0) error_ = error;
    }
}

void FileSystemFlusher::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void FileSystemFlusher::Join() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

int FileSystemFlusher::FlushAtEnd() {
    Join();
    std::vector<std::pair<dev_t, int>> handles;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        handles.swap(handles_);
        error = error_;
    }
    for (const auto& [device, fd] : handles) {
        if (syncfs(fd) != 0 && error == 0) error = errno;
        close(fd);
    }
    return error;
}
