#pragma once
// Where the desktop program's log windows (CRichEditLog) are made:
//
//   WidgetLogHost host(frame);                    // a panel's log frame, on the GUI thread
//   AcquireLog(name, LOG_FILE | LOG_WINDOW, &host);
//
//   StandaloneLogWindows standalone;              // main(), after the QApplication: streams
//                                                 // opened without a host get a stand-alone
//                                                 // window instead of none

#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>
#include <vector>

#include "log/log_window.h"

class CRichEditLog;

// Windows that fill a host widget. Used on the GUI thread; null once the host is gone or away
// from the GUI thread.
class WidgetLogHost : public LogWindowHost {
public:
    explicit WidgetLogHost(QWidget* host) : host_(host) {}
    std::shared_ptr<LogWindow> CreateLogWindow() override;

private:
    QPointer<QWidget> host_;
};

// Stand-alone windows. Made on the GUI thread, used from any thread: asked from another thread,
// it returns the log at once and the GUI thread makes its window when it gets to it.
class StandaloneLogHost : public LogWindowHost {
public:
    StandaloneLogHost();
    ~StandaloneLogHost() override;
    StandaloneLogHost(const StandaloneLogHost&) = delete;
    StandaloneLogHost& operator=(const StandaloneLogHost&) = delete;

    std::shared_ptr<LogWindow> CreateLogWindow() override;

    class Maker;  // the GUI-thread object that makes the windows asked for elsewhere

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<CRichEditLog>> waiting_;
    Maker* maker_;
};

// For its lifetime, the streams opened without a host get stand-alone windows.
class StandaloneLogWindows {
public:
    StandaloneLogWindows();
    ~StandaloneLogWindows();
    StandaloneLogWindows(const StandaloneLogWindows&) = delete;
    StandaloneLogWindows& operator=(const StandaloneLogWindows&) = delete;

private:
    StandaloneLogHost host_;
    LogWindowHost* previous_;
};
