/*
 * Keeps one openbox process for a test. Start() returns true only when WindowManagerRuns() sees
 * the manager on the display; when it fails, process_ is empty again, so Stop() and the destructor
 * have nothing to end. Stop() can be called repeatedly.
 */
#include "tests/app/window_manager.h"

#include <signal.h>

#include <QStandardPaths>
#include <QTest>

#include "tests/app/tray_host.h"
#include "tests/app/x_window.h"

namespace {

constexpr int MANAGER_WAIT_MS = 15000;

}  // namespace

WindowManager::~WindowManager() {
    Stop();
}

bool WindowManager::Start(std::string& reason) {
    std::string openbox = QStandardPaths::findExecutable("openbox").toStdString();
    if (openbox.empty()) {
        reason = "no window manager for this test: openbox is not installed (scripts/setup)";
        return false;
    }
    process_ = std::make_unique<ChildProcess>();
    if (!process_->Start(openbox, {"--sm-disable"}, {}, output_.Path())) {
        reason = "openbox cannot be started";
        process_.reset();
        return false;
    }
    if (!QTest::qWaitFor(WindowManagerRuns, MANAGER_WAIT_MS)) {
        reason = "openbox did not manage the screen within 15 s: " + process_->Err();
        Stop();
        return false;
    }
    return true;
}

bool WindowManager::Stop() {
    if (!process_) return true;
    process_->Signal(SIGTERM);
    bool ended = process_->Wait(std::chrono::milliseconds(MANAGER_WAIT_MS)).has_value();
    process_.reset();
    // The process ending is not enough: the display must also stop reporting a manager, or a later
    // Start() could take the old one for its own.
    return ended && QTest::qWaitFor([] { return !WindowManagerRuns(); }, MANAGER_WAIT_MS);
}

bool WindowManager::Minimize(WId window) {
    return RunXdotool({"windowminimize", std::to_string(window)});
}
