/*
 * Prepares the platform for a GUI test run, then hands over to GoogleTest. RunGuiTests either
 * selects Qt's offscreen platform or starts an Xvfb server and points DISPLAY at it, and records
 * the result in two globals that the tests query to decide whether to skip. WhileModal is the
 * helper for windows that block their caller: timers fire inside the window's own event loop and
 * act on it from there.
 */
#include "tests/support/gui_test.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace {

bool g_guiAvailable = false;
std::string g_unavailableReason;

constexpr int kXvfbStartTimeoutMs = 15000;

}  // namespace

bool GuiAvailable() {
    return g_guiAvailable;
}

const std::string& GuiUnavailableReason() {
    return g_unavailableReason;
}

void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
    bool seen = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen) return;
        // Set before the call, because inside may itself run an event loop in which this timer
        // fires again; inside must run only once.
        seen = true;
        inside(modal);
    });
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    look.start();
    rescue.start(10000);
    open();
    EXPECT_TRUE(seen);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool XvfbServer::Start(std::string& reason) {
    int ready[2];
    if (pipe(ready) != 0) {
        reason = std::string("no pipe for Xvfb: ") + std::strerror(errno);
        return false;
    }
    // Xvfb picks a free display and writes its number to the pipe once it accepts clients.
    std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          "1280x1024x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs just the write end, which it inherits under the same number that -displayfd
    // names.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once this copy is closed, an Xvfb that exits early causes end-of-file on the pipe, and the
    // loop below stops without waiting for the timeout.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        // After a failed spawn the pid has no defined value; -1 keeps the destructor from
        // signalling it.
        pid_ = -1;
        reason = std::string("Xvfb cannot be started: ") + std::strerror(spawned);
        return false;
    }
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, kXvfbStartTimeoutMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        reason = "Xvfb did not start (no display number within 15 s)";
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }
    // A line "99" from the server becomes ":99", the form DISPLAY takes.
    display_ = ":" + number;
    return true;
}

int RunGuiTests(int argc, char** argv, GuiPlatform platform) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    // Declared before the QApplication so that it is destroyed after it: Qt disconnects while the
    // X server still runs.
    std::unique_ptr<XvfbServer> server;
    if (platform == GuiPlatform::Offscreen) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        g_guiAvailable = true;
    } else {
        server = std::make_unique<XvfbServer>();
        if (server->Start(g_unavailableReason)) {
            setenv("DISPLAY", server->Display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            g_guiAvailable = true;
        } else {
            g_unavailableReason = "no X display for this test: " + g_unavailableReason;
        }
    }
    // The tests still run without a QApplication, so that those needing a GUI are reported as
    // skipped with the reason.
    if (!g_guiAvailable) return RUN_ALL_TESTS();
    // Qt reads QT_QPA_PLATFORM and DISPLAY while this object is constructed, so both are set
    // above.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
