/*
 * Makes log windows either inside a given widget or as stand-alone ones. Widgets may be made only
 * on the GUI thread, so a stand-alone log asked for elsewhere is queued and returned without its
 * window, and an event to the Maker has the GUI thread add it. StandaloneLogWindows installs such
 * a host and later puts the former one back.
 */
#include "gui/log/log_window_hosts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include "gui/log/rich_edit_log.h"

class StandaloneLogHost::Maker : public QObject {
public:
    explicit Maker(StandaloneLogHost& host) : host_(host) {}

protected:
    // Only "windows are waiting" events are posted here; the event itself is not read.
    void customEvent(QEvent*) override {
        std::vector<std::weak_ptr<CRichEditLog>> waiting;
        {
            // The list is taken over under the lock and worked off outside it, so other threads
            // can go on queueing meanwhile.
            std::lock_guard<std::mutex> lock(host_.mutex_);
            waiting.swap(host_.waiting_);
        }
        for (const auto& weak : waiting) {
            if (auto log = weak.lock()) log->MakeStandaloneWindow();
        }
    }

private:
    StandaloneLogHost& host_;
};

namespace {

QEvent::Type WindowsWaitingEvent() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

std::shared_ptr<LogWindow> WidgetLogHost::CreateLogWindow() {
    if (!host_) return nullptr;
    return CRichEditLog::Create(host_);
}

StandaloneLogHost::StandaloneLogHost() : maker_(new Maker(*this)) {}

StandaloneLogHost::~StandaloneLogHost() {
    delete maker_;
}

std::shared_ptr<LogWindow> StandaloneLogHost::CreateLogWindow() {
    if (OnGuiThread()) return CRichEditLog::Create(nullptr);
    std::shared_ptr<CRichEditLog> log = CRichEditLog::CreateWithoutWindow();
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first log of a batch posts an event; one queued after the Maker's swap finds the
    // list empty and posts the next.
    if (waiting_.empty()) QCoreApplication::postEvent(maker_, new QEvent(WindowsWaitingEvent()));
    waiting_.push_back(log);
    return log;
}

StandaloneLogWindows::StandaloneLogWindows() : previous_(SetStandaloneLogWindowHost(&host_)) {}

StandaloneLogWindows::~StandaloneLogWindows() {
    SetStandaloneLogWindowHost(previous_);
}
