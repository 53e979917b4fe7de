#include "remote/call_watchdog.h"

CallWatchdog::CallWatchdog(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] { Watch(); }) {}

CallWatchdog::~CallWatchdog() {
    Stop();
}

void CallWatchdog::Arm(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    bool wasIdle = !deadline_;
    deadline_ = std::chrono::steady_clock::now() + limit;
    // A later deadline is noticed when the thread wakes at the earlier one.
    if (wasIdle) changed_.notify_one();
}

void CallWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
}

void CallWatchdog::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void CallWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!deadline_) {
            changed_.wait(lock);
        } else if (std::chrono::steady_clock::now() >= *deadline_) {
            deadline_.reset();
            lock.unlock();
            onExpiry_();
            lock.lock();
        } else {
            changed_.wait_until(lock, *deadline_);
        }
    }
}
