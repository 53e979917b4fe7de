/*
 * Lets other threads hand messages to the one thread that created the target. Send and Post append
 * to queue_ under mutex_, and the owner swaps the whole queue out and runs handler_ on it without
 * the lock, so handlers may send and post themselves. A sender sleeps on its own Sent until its
 * result is stored or the target closes. Close wakes waiting senders and the owner's loop.
 */
#include "platform/event_loop_target.h"

// Shared by the waiting sender and its queue item, so it lives until both have let go. Its fields
// are guarded by the target's mutex_.
struct EventLoopTarget::Sent {
    bool handled = false;
    LRESULT result = 0;
    std::condition_variable done;
};

EventLoopTarget::EventLoopTarget(Handler handler)
    : handler_(std::move(handler)), owner_(std::this_thread::get_id()) {}

EventLoopTarget::~EventLoopTarget() {
    Close();
}

namespace {

// A moment's pause inside a spin, which lets the core's other thread run.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

std::unique_lock<std::mutex> EventLoopTarget::LockQueue() {
    constexpr int TRIES = 100;
    for (int i = 0; i < TRIES; ++i) {
        // try_lock already holds the mutex, so the guard only adopts it; locking again would
        // deadlock.
        if (mutex_.try_lock()) return std::unique_lock<std::mutex>(mutex_, std::adopt_lock);
        SpinPause();
    }
    return std::unique_lock<std::mutex>(mutex_);
}

LRESULT EventLoopTarget::Send(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // The owner calls the handler directly, ahead of queued messages: if it waited, nobody would
    // be left to serve the queue.
    if (std::this_thread::get_id() == owner_) {
        if (IsClosed()) return 0;
        return handler_(message, wParam, lParam);
    }
    auto sent = std::make_shared<Sent>();
    std::unique_lock<std::mutex> lock = LockQueue();
    if (closed_) return 0;
    queue_.push_back(Item{message, wParam, lParam, sent});
    arrived_.notify_all();
    sent->done.wait(lock, [&] { return sent->handled || closed_; });
    // handled decides, not closed_, so a result stored just before a close still reaches its
    // sender.
    return sent->handled ? sent->result : 0;
}

void EventLoopTarget::Post(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const std::unique_lock<std::mutex> lock = LockQueue();
    if (closed_) return;
    queue_.push_back(Item{message, wParam, lParam, nullptr});
    // No wake-up: posts (a copy's chunk progress, thousands a second) are picked up by the
    // loop's next 20 ms slice, so posting threads never pay for waking the owner.
}

// Called without the lock. A close meanwhile drops the rest, and their senders get 0.
bool EventLoopTarget::HandleBatch(std::vector<Item>& batch, size_t count,
                                  const std::function<bool()>* done) {
    bool finished = false;
    size_t handled = 0;
    while (handled < count && !finished && !closed_) {
        Item& item = batch[handled++];
        const LRESULT result = handler_(item.message, item.wParam, item.lParam);
        if (item.sent) {
            // Stored under the lock, or the sender could test its condition, miss this
            // notification and sleep on.
            std::lock_guard<std::mutex> lock(mutex_);
            item.sent->result = result;
            item.sent->handled = true;
            item.sent->done.notify_all();
        }
        if (done) finished = (*done)();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        // Close sees only queue_, so senders whose items were already in this batch are woken
        // here.
        for (size_t i = handled; i < batch.size(); ++i) {
            if (batch[i].sent) batch[i].sent->done.notify_all();
        }
    } else {
        // Unhandled items go ahead of later arrivals: with A, B, C in the batch, done after A and
        // D newly queued, the queue becomes B, C, D.
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin() + handled),
                      std::make_move_iterator(batch.end()));
    }
    batch.clear();
    return finished;
}

bool EventLoopTarget::ProcessUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Item> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!queue_.empty() && !closed_) {
            batch.swap(queue_);
            lock.unlock();
            if (HandleBatch(batch, batch.size(), &done)) return true;
            lock.lock();
            continue;
        }
        // done() runs unlocked, so it may use this target without locking mutex_ twice.
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (closed_) return false;
        // Short waits so that a done() that turns true without a message is noticed.
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        if (slice > deadline) slice = deadline;
        arrived_.wait_until(lock, slice, [&] { return !queue_.empty() || closed_; });
        if (std::chrono::steady_clock::now() >= deadline && queue_.empty()) {
            lock.unlock();
            return done();
        }
    }
}

void EventLoopTarget::ProcessPending() {
    std::vector<Item> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        batch.swap(queue_);
    }
    // Messages that handlers queue meanwhile wait for the next call, so this cannot loop forever.
    HandleBatch(batch, batch.size(), nullptr);
}

void EventLoopTarget::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (Item& waiter : queue_) {
        if (waiter.sent) waiter.sent->done.notify_all();
    }
    queue_.clear();
    arrived_.notify_all();
}

bool EventLoopTarget::IsClosed() const {
    return closed_.load();
}
