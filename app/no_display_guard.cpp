/*
 * Queues Qt's messages in a list shared by the whole process, then reinstates the earlier handler
 * and replays them in order. The list and the saved handler are file-wide, so two guards must not
 * overlap.
 */
#include "app/no_display_guard.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/app_texts.h"

namespace {

// A message and its context (whose texts are the program's static strings).
struct Held {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

std::mutex heldMutex;
std::vector<Held> held;
QtMessageHandler previousHandler = nullptr;

// Holds the messages of the platform's start; a fatal one there means no display.
void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NO_DISPLAY_TEXT);
        std::fflush(stderr);
        // Skips atexit handlers and static destructors, so the line is flushed by hand first.
        _exit(1);
    }
    std::lock_guard<std::mutex> lock(heldMutex);
    held.push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

NoDisplayGuard::NoDisplayGuard() {
    previousHandler = qInstallMessageHandler(Hold);
}

NoDisplayGuard::~NoDisplayGuard() {
    Release();
}

void NoDisplayGuard::Release() {
    if (released_) return;
    released_ = true;
    // Restored before the replay, so the replayed messages reach the earlier handler instead of
    // being queued again.
    qInstallMessageHandler(previousHandler);
    std::vector<Held> messages;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        // The swap keeps the lock short; output runs after its release.
        messages.swap(held);
    }
    for (const Held& m : messages) {
        qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category),
                          m.text);
    }
}
