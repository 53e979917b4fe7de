/*
 * Runs the expiry action on its own thread once an armed deadline passes; Arm, Disarm and Stop
 * only change state under the mutex that Watch reads.
 */
#include "remote/call_watchdog.h"

CallWatchdog::CallWatchdog(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] { Watch(); }) {}

CallWatchdog::~CallWatchdog() {
    Stop();
}

void CallWatchdog::Arm(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + limit;
    idleWait_ = limit;
    // A later deadline is noticed when the thread wakes at the earlier time.
    if (*deadline_ < wakeAt_) changed_.notify_one();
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
        const auto now = std::chrono::steady_clock::now();
        if (deadline_ && now >= *deadline_) {
            // Cleared first, so one Arm fires at most once.
            deadline_.reset();
            // Arm and Disarm need not wait for the action; a deadline set meanwhile is seen on the
            // next pass.
            lock.unlock();
            onExpiry_();
            lock.lock();
            continue;
        }
        wakeAt_ = deadline_ ? *deadline_ : now + idleWait_;
        changed_.wait_until(lock, wakeAt_);
    }
}
