#pragma once
// A count of the engine threads of one kind that are still running (analysis threads, sync
// workers), with a wait for all of them to end; for tests and orderly shutdown. Instances are
// made once and never destroyed, since a detached thread may still be leaving at process exit.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class LiveThreadCount {
public:
    void Add(int change) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            live_ += static_cast<size_t>(change);
        }
        changed_.notify_all();
    }
    size_t Live() const {
        std::lock_guard<std::mutex> guard(lock_);
        return live_;
    }
    bool WaitForNone(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return live_ == 0; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    size_t live_ = 0;
};
