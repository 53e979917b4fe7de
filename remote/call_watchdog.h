#pragma once
// Bounds the calls of one connection: while armed, a thread of its own waits for the deadline
// and, when it passes without the deadline being moved on, runs the expiry action (which cuts
// the connection, so that the blocked call returns). Arming again moves the deadline; each sign
// of progress of a long call does so.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class CallWatchdog {
public:
    explicit CallWatchdog(std::function<void()> onExpiry);
    ~CallWatchdog();  // stops the thread
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    void Arm(std::chrono::milliseconds limit);
    void Disarm();
    void Stop();

private:
    void Watch();

    std::function<void()> onExpiry_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    // When the thread looks next, and how long it sleeps while disarmed (the last limit): arming
    // wakes it only when it would look too late, so that a connection's many short calls cost
    // no thread switches.
    std::chrono::steady_clock::time_point wakeAt_ = std::chrono::steady_clock::time_point::max();
    std::chrono::milliseconds idleWait_ = std::chrono::hours(1);
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything above is made
};
