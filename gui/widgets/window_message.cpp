#include "gui/widgets/window_message.h"

#include <QWidget>

LRESULT SendWindowMessage(QWidget* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto* handler = dynamic_cast<MessageWindow*>(window);
    return handler ? handler->WindowProc(message, wParam, lParam) : 0;
}

void PostWindowMessage(QWidget* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!window) return;
    // The widget is the context: a widget destroyed meanwhile drops the call.
    QMetaObject::invokeMethod(
        window,
        [window, message, wParam, lParam] { SendWindowMessage(window, message, wParam, lParam); },
        Qt::QueuedConnection);
}
