#pragma once
// Window messages between widgets of the GUI thread: a widget that handles messages (a task
// panel, the main frame) implements MessageWindow, and SendWindowMessage calls its handler
// directly, as sending to a window of one's own thread does; PostWindowMessage queues it.

#include <cstdint>

#include "platform/message_target.h"

class QWidget;

class MessageWindow {
public:
    virtual ~MessageWindow() = default;
    virtual LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// GUI thread only. 0 for a null widget or one that handles no messages.
LRESULT SendWindowMessage(QWidget* window, uint32_t message, WPARAM wParam, LPARAM lParam);

// GUI thread only. Queues the message for the widget's handler and returns at once; it is
// handled from the event loop, after what is already queued, and dropped when the widget is
// destroyed first.
void PostWindowMessage(QWidget* window, uint32_t message, WPARAM wParam, LPARAM lParam);
