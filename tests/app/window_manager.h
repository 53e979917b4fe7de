#pragma once
// A real window manager on the test's own X display: openbox from Debian, started and ended by
// the test, so that minimising, hiding and showing a window go the way they go on a desktop
// (the manager iconifies, withdraws and maps the window, and keeps the list the taskbar and
// alt-tab show).
//
//   WindowManager manager;
//   std::string reason;
//   if (!manager.Start(reason)) GTEST_SKIP() << reason;
//   ASSERT_TRUE(manager.Minimize(frame->winId()));  // as its minimise button does

#include <QWidget>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/tree_fixture.h"

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox and waits until it manages the screen. False, with the reason, when it
    // cannot.
    bool Start(std::string& reason);
    bool Stop();

    // Asks the manager to minimise the window, as a taskbar or the title bar's button does
    // (ICCCM's WM_CHANGE_STATE to IconicState, sent by xdotool). False when it cannot be asked.
    static bool Minimize(WId window);

private:
    std::unique_ptr<ChildProcess> process_;
    TempFolder output_;
};
