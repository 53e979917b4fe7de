/*
 * Hands each box to the installed handler, or without one prints it to standard error and picks
 * the answer from the type bits.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex handlerMutex;
MessageBoxHandler installedHandler;
}  // namespace

int DefaultMessageBoxAnswer(unsigned type) {
    bool second = (type & MB_DEFBUTTON2) != 0;
    // The low four bits hold the button set: MB_YESNO | MB_DEFBUTTON2 is 0x104, masked to 4, so
    // the answer is IDNO.
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return second ? IDCANCEL : IDOK;
        case MB_YESNO:
            return second ? IDNO : IDYES;
        default:
            return IDOK;
    }
}

int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                   unsigned type) {
    // Copied under the lock but called after its release, so a handler may itself call
    // SetMessageBoxHandler.
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handler = installedHandler;
    }
    if (handler) return handler(owner, text, caption, type);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultMessageBoxAnswer(type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    MessageBoxHandler previous = std::move(installedHandler);
    installedHandler = std::move(handler);
    return previous;
}
