// On a real X display (an Xvfb of the test's own): the frame is mapped and exposed on a normal
// start, and "-minimize" keeps it off the screen while a tray host runs (without one, the
// window starts minimised: tray_test.cpp).

#include <QTest>
#include <QWindow>

#include "tests/app/app_test_support.h"
#include "tests/app/tray_host.h"

namespace {

using DisplayTest = AppTest;

TEST_F(DisplayTest, MinimizeKeepsTheWindowOffTheScreen) {
    TrayHost host;
    std::string reason;
    if (!host.Start(reason)) GTEST_SKIP() << reason;
    auto shown = Start();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));

    auto hidden = Start({"-minimize"});
    ASSERT_NE(hidden, nullptr);
    // The display has had its round trip for the shown window by the time this one is exposed.
    auto other = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(hidden->windowHandle() == nullptr || !hidden->windowHandle()->isExposed());
}

}  // namespace
