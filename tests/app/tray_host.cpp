/*
 * Runs trayer as a child process and uses xdotool to move and click the real pointer. Start and
 * Stop both trust Qt's view of the display: after launching or ending the process they run the
 * event loop until Qt reports a tray or none. process_ is set only while a host is held, so a
 * stopped host can be started again.
 */
#include "tests/app/tray_host.h"

#include <signal.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

constexpr int HOST_WAIT_MS = 15000;
// Both the command line in Start and the rectangle in Area use this size, so the two agree.
constexpr int HOST_WIDTH = 200;
constexpr int HOST_HEIGHT = 32;

std::string FindProgram(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

}  // namespace

TrayHost::~TrayHost() {
    Stop();
}

bool TrayHost::Start(std::string& reason) {
    std::string trayer = FindProgram("trayer");
    if (trayer.empty()) {
        reason = "no tray host for this test: trayer is not installed (scripts/setup)";
        return false;
    }
    process_ = std::make_unique<ChildProcess>();
    if (!process_->Start(trayer,
                         {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                          std::to_string(HOST_WIDTH), "--heighttype", "pixel", "--height",
                          std::to_string(HOST_HEIGHT)},
                         {}, output_.Path())) {
        reason = "trayer cannot be started";
        process_.reset();
        return false;
    }
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, HOST_WAIT_MS)) {
        reason = "trayer did not take the tray within 15 s: " + process_->Err();
        Stop();
        return false;
    }
    return true;
}

bool TrayHost::Stop() {
    // Makes a second call harmless, such as the destructor's after a test has stopped the host
    // itself.
    if (!process_) return true;
    process_->Signal(SIGTERM);
    bool ended = process_->Wait(std::chrono::milliseconds(HOST_WAIT_MS)).has_value();
    process_.reset();
    return ended &&
           QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, HOST_WAIT_MS);
}

QRect TrayHost::Area() {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1: on a screen 1920 wide
    // from 0 it is 1919, and the strip starts at 1720.
    return QRect(screen.right() + 1 - HOST_WIDTH, screen.top(), HOST_WIDTH, HOST_HEIGHT);
}

bool ClickAt(const QPoint& where, int button, int repeat) {
    return RunXdotool({"mousemove", std::to_string(where.x()), std::to_string(where.y()), "click",
                       "--repeat", std::to_string(repeat), std::to_string(button)});
}

bool RunXdotool(const std::vector<std::string>& arguments) {
    std::string xdotool = FindProgram("xdotool");
    if (xdotool.empty()) return false;
    TempFolder output;
    ChildProcess tool;
    if (!tool.Start(xdotool, arguments, {}, output.Path())) return false;
    // The tool ends once the server has the events; the test's event loop runs meanwhile.
    std::optional<int> status;
    (void)QTest::qWaitFor(
        [&] {
            // A wait of 0 ms only polls, so the event loop keeps turning between two looks.
            status = tool.Wait(std::chrono::milliseconds(0));
            return status.has_value();
        },
        HOST_WAIT_MS);
    // An empty status, after a timeout, does not equal 0 and so counts as failure.
    return status == 0;
}
