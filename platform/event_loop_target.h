#pragma once
// A MessageTarget served by a small message loop of its own, for the headless runner and for
// tests. The thread that creates the target owns it: its handler runs only on that thread,
// inside ProcessUntil / ProcessPending.
//
//   auto target = std::make_shared<EventLoopTarget>([&](uint32_t m, WPARAM w, LPARAM l) {...});
//   engine.StartAnalysis(..., target, ...);
//   target->ProcessUntil([&] { return finished; });   // handles messages until finished

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
    struct Sent;
    // A queued message; a sent one has its sender's wait.
    struct Item {
        uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
        std::shared_ptr<Sent> sent;
    };
    // Handles the first `count` of `batch` (taken off the queue) without the lock, checking
    // done() after each (null: not checked); what is left goes back to the front of the queue.
    // True when done() held.
    bool HandleBatch(std::vector<Item>& batch, size_t count, const std::function<bool()>* done);
    // Takes the lock for a post or a send: a few tries before waiting, since a holder keeps it
    // only for a few instructions and a wait costs the sleeping thread a wake-up.
    std::unique_lock<std::mutex> LockQueue();

    Handler handler_;
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    // Posts are kept without an allocation of their own, and the owner takes them out in
    // batches: the posting threads and the owner meet at the lock once per batch, not per post.
    // The owner hands back the emptied storage of the last batch in exchange, so that a post
    // seldom allocates under the lock.
    std::vector<Item> queue_;
    std::atomic<bool> closed_{false};  // written under the lock
};
