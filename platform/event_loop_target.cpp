#include "platform/event_loop_target.h"

struct EventLoopTarget::Message {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;  // a sender waits for result
    bool handled = false;
    LRESULT result = 0;
    std::condition_variable done;
};

EventLoopTarget::EventLoopTarget(Handler handler)
    : handler_(std::move(handler)), owner_(std::this_thread::get_id()) {}

EventLoopTarget::~EventLoopTarget() {
    Close();
}

LRESULT EventLoopTarget::Send(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (std::this_thread::get_id() == owner_) {
        if (IsClosed()) return 0;
        return handler_(message, wParam, lParam);
    }
    auto item = std::make_shared<Message>();
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sent = true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return 0;
    queue_.push_back(item);
    arrived_.notify_all();
    item->done.wait(lock, [&] { return item->handled || closed_; });
    return item->handled ? item->result : 0;
}

void EventLoopTarget::Post(uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto item = std::make_shared<Message>();
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sent = false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(item));
    // No wake-up: posts (a copy's chunk progress, thousands a second) are picked up by the
    // loop's next 20 ms slice, so posting threads never pay for waking the owner.
}

// Called with the lock held; runs the handler without it.
bool EventLoopTarget::HandleOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty() || closed_) return false;
    std::shared_ptr<Message> item = queue_.front();
    queue_.pop_front();
    lock.unlock();
    LRESULT result = handler_(item->message, item->wParam, item->lParam);
    lock.lock();
    if (item->sent) {
        item->result = result;
        item->handled = true;
        item->done.notify_all();
    }
    return true;
}

bool EventLoopTarget::ProcessUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (HandleOne(lock)) {
            lock.unlock();
            bool finished = done();
            lock.lock();
            if (finished) return true;
        }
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
    std::unique_lock<std::mutex> lock(mutex_);
    size_t count = queue_.size();
    while (count-- > 0 && HandleOne(lock)) {
    }
}

void EventLoopTarget::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (auto& waiter : queue_) waiter->done.notify_all();
    queue_.clear();
    arrived_.notify_all();
}

bool EventLoopTarget::IsClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}
