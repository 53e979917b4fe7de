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
            // No thread: waiters flush themselves, and everything is flushed at the end.
        }
    }
}

// Without the lock: every copy takes a ticket. A round's number is counted before its flush
// begins, so a ticket read before the count moved names a round whose flush comes after the
// caller's writes, and one read after it names the round after that.
uint64_t FileSystemFlusher::Ticket() {
    return started_.load() + 1;
}

// One round, entered and left with the lock held. Handles are only added and closed under the
// lock or after the thread has gone, so the copy taken for the round stays valid while syncfs
// waits without the lock. Rounds never overlap, so they complete in the order they start.
void FileSystemFlusher::RunRound(std::unique_lock<std::mutex>& lock) {
    inRound_ = true;
    asked_ = false;
    const uint64_t round = ++started_;
    const std::vector<std::pair<dev_t, int>> handles = handles_;
    lock.unlock();
    int error = 0;
    for (const auto& [device, fd] : handles) {
        if (syncfs(fd) != 0 && error == 0) error = errno;
    }
    lock.lock();
    if (error_ == 0) error_ = error;
    if (error == 0 && error_ == 0) durable_.store(round, std::memory_order_release);
    inRound_ = false;
    finished_.notify_all();
}

void FileSystemFlusher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, FLUSH_INTERVAL, [&] { return stop_ || asked_; });
        if (stop_) return;
        if (!inRound_) RunRound(lock);
    }
}

bool FileSystemFlusher::AwaitDurable(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && error_ == 0 && durable_.load() < ticket) {
        if (!thread_.joinable() && !inRound_) {
            RunRound(lock);  // no thread to ask
            continue;
        }
        asked_ = true;
        wake_.notify_all();
        finished_.wait(lock);
    }
    return error_ == 0 && durable_.load() >= ticket;
}

void FileSystemFlusher::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    finished_.notify_all();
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
        std::unique_lock<std::mutex> lock(mutex_);
        // A waiter without a thread may still be in its round.
        finished_.wait(lock, [&] { return !inRound_; });
        handles.swap(handles_);
        error = error_;
    }
    for (const auto& [device, fd] : handles) {
        if (syncfs(fd) != 0 && error == 0) error = errno;
        close(fd);
    }
    return error;
}
