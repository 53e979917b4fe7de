#pragma once
// Window messages between widgets of the GUI thread: a widget that handles messages (a task
// panel, the main frame) implements MessageWindow, and SendWindowMessage calls its handler
// directly, as sending to a window of one's own thread does.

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
