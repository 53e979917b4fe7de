#include "engine/deferred_closer.h"

#include <unistd.h>

#include <system_error>

DeferredCloser::~DeferredCloser() {
    Drain();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DeferredCloser::StartThreads() {
    started_ = true;
    for (size_t i = 0; i < wantedThreads_; ++i) {
        try {
            threads_.emplace_back(&DeferredCloser::Run, this);
        } catch (const std::system_error&) {
            break;  // the threads there are do the work, or the givers close themselves
        }
    }
}

void DeferredCloser::Give(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!started_) StartThreads();
        if (!threads_.empty() && waiting_.size() < MAX_QUEUED) {
            waiting_.push_back(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        close(fd);
    } else {
        queued_.notify_one();
    }
}

void DeferredCloser::CloseFirst(std::unique_lock<std::mutex>& lock) {
    const int fd = waiting_.front();
    waiting_.pop_front();
    ++closing_;
    lock.unlock();
    close(fd);
    lock.lock();
    if (--closing_ == 0 && waiting_.empty()) closed_.notify_all();
}

bool DeferredCloser::CloseOne() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_.empty()) return false;
    CloseFirst(lock);
    return true;
}

// Handles given meanwhile may keep it waiting longer, never for ever: they are few (MAX_QUEUED),
// and the caller closes them too.
void DeferredCloser::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!waiting_.empty()) CloseFirst(lock);
    closed_.wait(lock, [&] { return closing_ == 0 && waiting_.empty(); });
}

void DeferredCloser::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stop, with nothing left
        CloseFirst(lock);
    }
}
