#pragma once
// A real tray host on the test's own X display, and real clicks on the screen. The host is
// trayer (a small XEmbed tray from Debian), started and ended by the test, so a test can also
// restart it as a crashed desktop panel would be.
//
//   TrayHost host;
//   std::string reason;
//   if (!host.Start(reason)) GTEST_SKIP() << reason;
//   ... ClickAt(iconRect.center(), 1) ...
//   host.Stop();

#include <QPoint>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/tree_fixture.h"

class TrayHost {
public:
    TrayHost() = default;
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts the host and waits until it serves the display's tray. False, with the reason,
    // when it cannot.
    bool Start(std::string& reason);
    // Ends the host and waits until the display has no tray. False when it does not end.
    bool Stop();
    // Where the host shows its icons: a strip along the top of the screen, at its right.
    static QRect Area();

private:
    std::unique_ptr<ChildProcess> process_;
    TempFolder output_;
};

// A click of the display's own pointer at that point of the screen (xdotool), reaching
// whatever window is there, as a user's click does; button 1 left, 3 right. False when the
// click could not be made.
bool ClickAt(const QPoint& where, int button, int repeat = 1);
// Runs xdotool with these arguments on the display; false when it fails or cannot run.
bool RunXdotool(const std::vector<std::string>& arguments);
