#include "app/lost_display.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <utility>

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<const std::function<void()>*> onLost{nullptr};
std::atomic<bool> ended{false};

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    previousHandler(type, context, text);  // Qt's reason is on standard error first
    if (type != QtWarningMsg || !LostDisplay::IsLostDisplayMessage(text)) return;
    // Only the GUI thread may destroy the windows; Xlib's warning on another thread ends the
    // process as before.
    if (!OnGuiThread() || ended.exchange(true)) return;
    if (const std::function<void()>* end = onLost.load()) (*end)();
}

}  // namespace

LostDisplay::LostDisplay(std::function<void()> onLostCall) : onLost_(std::move(onLostCall)) {
    ended = false;
    onLost = &onLost_;
    previousHandler = qInstallMessageHandler(Watch);
}

LostDisplay::~LostDisplay() {
    qInstallMessageHandler(previousHandler);
    onLost = nullptr;
}

bool LostDisplay::IsLostDisplayMessage(const QString& text) {
    return text.startsWith(QLatin1String("The X11 connection broke"));
}
