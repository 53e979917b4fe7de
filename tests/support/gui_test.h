#pragma once
// GUI tests. A GUI test executable gets its QApplication from its main: link it with
// twinfold_add_test(... GUI offscreen) for Qt's offscreen platform (no display needed), or
// GUI xvfb for a real X display, an Xvfb server that the test run starts for itself (for what
// needs one: visibility, focus, keys reaching a window). When no X server can be started, the
// tests that call TWINFOLD_REQUIRE_GUI() skip and say why.
//
//   TEST(About, EscCloses) {
//       TWINFOLD_REQUIRE_GUI();
//       CAboutDlg dialog;
//       auto* ok = FindControl<QPushButton>(&dialog, "1");
//       ASSERT_NE(ok, nullptr);
//       ...
//       EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }));
//   }

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

enum class GuiPlatform { Offscreen, Xvfb };

// False when the test run has no QApplication (its X server could not start).
bool GuiAvailable();
const std::string& GuiUnavailableReason();

#define TWINFOLD_REQUIRE_GUI() \
    if (!GuiAvailable()) GTEST_SKIP() << GuiUnavailableReason()

// The control whose objectName is id (the control's number, "1005"), below root; null if none.
template <typename T = QWidget>
T* FindControl(QWidget* root, const char* id) {
    return root ? root->findChild<T*>(QString::fromLatin1(id)) : nullptr;
}

// Runs `open` (which shows a modal window and returns when it closes) while `inside` looks at
// the modal window and closes it. A window that does not close is closed after 10 s, so a
// failure ends the test instead of hanging it. A failed expectation when no modal window came.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside);

// An Xvfb server on a free display, stopped with the object.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it accepts connections. False (with the reason) when
    // it cannot start.
    bool Start(std::string& reason);
    const std::string& Display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The main of a GUI test executable: makes the QApplication for the platform and runs the tests.
int RunGuiTests(int argc, char** argv, GuiPlatform platform);
