// The GUI test fixture on a real display: the Xvfb started for the run shows windows.

#include "tests/support/gui_test.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace {

TEST(GuiTestFixture, XvfbShowsAWindow) {
    TWINFOLD_REQUIRE_GUI();
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

}  // namespace
