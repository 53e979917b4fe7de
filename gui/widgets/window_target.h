#pragma once
// The MessageTarget of a window of the desktop program. Its handler runs on the GUI thread (the
// thread that creates the target), inside Qt's event loop:
//
//   auto target = std::make_shared<WindowTarget>(
//       [this](uint32_t m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }, this);
//   engine.StartAnalysis(..., target, ...);   // workers Send and Post to the panel
//   ...
//   target->Close();   // first thing when the panel goes: waiting workers get 0 at once
//
// Send from another thread queues the message and waits until the handler has run and returned
// its result; on the GUI thread it calls the handler directly. Post queues and returns. Sends and
// posts are handled in the order they arrive. Once closed (Close(), the destruction of the window
// given to the constructor, or the target's own destruction), the handler is never called again:
// a waiting sender is released with 0, later sends answer 0, posts are dropped. A window whose
// owner waits for worker threads must close its target first, or a worker's Send would wait for
// a GUI thread that waits for the worker.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/message_target.h"

class QObject;

class WindowTarget : public MessageTarget {
public:
    using Handler = std::function<LRESULT(uint32_t message, WPARAM wParam, LPARAM lParam)>;

    // On the GUI thread. When window is given, its destruction closes the target.
    explicit WindowTarget(Handler handler, QObject* window = nullptr);
    ~WindowTarget() override;
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;

    LRESULT Send(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void Post(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The window is gone: waiting senders get 0, later sends answer 0, posts are dropped.
    void Close();
    bool IsClosed() const;
    // Messages queued and not yet handled.
    size_t Queued() const;

    struct State;  // shared with the GUI-thread receiver, which may outlive this object briefly

private:
    std::shared_ptr<State> state_;
};
