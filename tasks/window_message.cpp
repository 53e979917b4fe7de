/*
 * Delivers a message by a direct call, after a dynamic_cast that yields null for a null widget
 * too.
 */
#include "tasks/window_message.h"

#include <QWidget>

LRESULT SendWindowMessage(QWidget* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto* handler = dynamic_cast<MessageWindow*>(window);
    return handler ? handler->WindowProc(message, wParam, lParam) : 0;
}
