#include "gui/widgets/window_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Pending {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;  // a sender waits for the result
    bool handled = false;
    LRESULT result = 0;
};

QEvent::Type DrainEvent() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

class TargetReceiver;

struct WindowTarget::State {
    Handler handler;
    std::thread::id owner;
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Pending>> queue;
    bool closed = false;
    bool drainPosted = false;
    // The GUI-thread object the drain events go to. Posted to only under mutex and only while
    // the target is open; it is deleted only after the target has closed.
    TargetReceiver* receiver = nullptr;
    int draining = 0;  // GUI thread only: nesting depth of Drain

    void PostDrainLocked();
    void Drain();
    void Close(bool mayDeleteReceiverNow);
};

// Lives on the GUI thread and handles the queue when a drain event reaches it.
class TargetReceiver : public QObject {
public:
    explicit TargetReceiver(std::shared_ptr<WindowTarget::State> state)
        : state_(std::move(state)) {}

protected:
    // Only drain events are posted to the receiver, and they are its only events of a user
    // type. The event itself is not read: it crossed threads inside Qt, out of sight of the
    // thread sanitizer; the queue it announces is guarded by the state's own lock.
    void customEvent(QEvent*) override { state_->Drain(); }

private:
    std::shared_ptr<WindowTarget::State> state_;
};

void WindowTarget::State::PostDrainLocked() {
    if (drainPosted) return;
    drainPosted = true;
    QCoreApplication::postEvent(receiver, new QEvent(DrainEvent()));
}

// Handles what was queued when the drain event arrived; later arrivals have posted a drain event
// of their own, so a flood of posts never keeps the GUI thread in here. A handler that runs a
// nested event loop (a message box) lets later messages be handled meanwhile, still in order.
void WindowTarget::State::Drain() {
    ++draining;
    std::unique_lock<std::mutex> lock(mutex);
    drainPosted = false;
    for (size_t count = queue.size(); count > 0 && !closed && !queue.empty(); --count) {
        std::shared_ptr<Pending> item = queue.front();
        queue.pop_front();
        lock.unlock();
        LRESULT result = handler(item->message, item->wParam, item->lParam);
        lock.lock();
        if (item->sent) {
            item->result = result;
            item->handled = true;
            answered.notify_all();
        }
    }
    lock.unlock();
    --draining;
}

void WindowTarget::State::Close(bool mayDeleteReceiverNow) {
    TargetReceiver* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        closed = true;
        queue.clear();
        answered.notify_all();
        gone = receiver;
        receiver = nullptr;
    }
    if (!gone) return;
    // Inside its own drain, or away from the GUI thread, the receiver is deleted by the GUI
    // thread's event loop instead.
    if (mayDeleteReceiverNow && std::this_thread::get_id() == owner && draining == 0) {
        delete gone;
    } else {
        gone->deleteLater();
    }
}

WindowTarget::WindowTarget(Handler handler, QObject* window) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->owner = std::this_thread::get_id();
    state_->receiver = new TargetReceiver(state_);
    if (window) {
        std::weak_ptr<State> weak = state_;
        QObject::connect(window, &QObject::destroyed, state_->receiver, [weak] {
            if (auto state = weak.lock()) state->Close(false);
        });
    }
}

WindowTarget::~WindowTarget() {
    state_->Close(true);
}

LRESULT WindowTarget::Send(uint32_t message, WPARAM wParam, LPARAM lParam) {
    State& s = *state_;
    if (std::this_thread::get_id() == s.owner) {
        if (IsClosed()) return 0;
        return s.handler(message, wParam, lParam);
    }
    auto item = std::make_shared<Pending>(Pending{message, wParam, lParam, true});
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.closed) return 0;
    s.queue.push_back(item);
    s.PostDrainLocked();
    s.answered.wait(lock, [&] { return item->handled || s.closed; });
    return item->handled ? item->result : 0;
}

void WindowTarget::Post(uint32_t message, WPARAM wParam, LPARAM lParam) {
    State& s = *state_;
    auto item = std::make_shared<Pending>(Pending{message, wParam, lParam, false});
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed) return;
    s.queue.push_back(std::move(item));
    s.PostDrainLocked();
}

void WindowTarget::Close() {
    state_->Close(true);
}

bool WindowTarget::IsClosed() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->closed;
}

size_t WindowTarget::Queued() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->queue.size();
}
