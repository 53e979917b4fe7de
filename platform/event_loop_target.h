#pragma once
// A MessageTarget served by a small message loop of its own, for the headless runner and for
// tests. The thread that creates the target owns it: its handler runs only on that thread,
// inside ProcessUntil / ProcessPending.
//
//   auto target = std::make_shared<EventLoopTarget>([&](uint32_t m, WPARAM w, LPARAM l) {...});
//   engine.StartAnalysis(..., target, ...);
//   target->ProcessUntil([&] { return finished; });   // handles messages until finished

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/message_target.h"

class EventLoopTarget : public MessageTarget {
public:
    using Handler = std::function<LRESULT(uint32_t message, WPARAM wParam, LPARAM lParam)>;

    explicit EventLoopTarget(Handler handler);
    ~EventLoopTarget() override;

    LRESULT Send(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void Post(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Posted messages are handled at the latest in the loop's next 20 ms slice.
    // Owner thread: handles queued messages, in arrival order, until done() holds (checked
    // after each message and whenever the queue is empty) or the timeout passes. Returns
    // done()'s last value.
    bool ProcessUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::hours(24));
    // Owner thread: handles what is queued now, without waiting.
    void ProcessPending();

    // The window is gone: waiting senders get 0, later sends answer 0, posts are dropped.
    void Close();
    bool IsClosed() const;

private:
    struct Message;
    bool HandleOne(std::unique_lock<std::mutex>& lock);

    Handler handler_;
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Message>> queue_;
    bool closed_ = false;
};
