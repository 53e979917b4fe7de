// The notification-area icon on a real X display (an Xvfb of the test's own) with a real tray
// host (trayer): the icon and its menu, clicks that bring the hidden window back, minimising
// into the icon (with a window manager, openbox, and without one), the icon coming back after
// the host restarts, the icon going with its frame, and minimising without any tray.

#include <gmock/gmock.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <fstream>

#include "app/minimize_animation.h"
#include "app/tray_icon.h"
#include "tests/app/app_test_support.h"
#include "tests/app/tray_host.h"
#include "tests/app/window_manager.h"
#include "tests/app/x_window.h"

namespace {

using ::testing::ElementsAre;

constexpr int WAIT_MS = 15000;

// The icon's place, once the tray host has taken it in (until then it is a window of its own
// in the screen's corner); empty when that does not happen.
QRect IconRect(CMainFrame& frame) {
    QRect rect;
    bool inTray = QTest::qWaitFor(
        [&] {
            return frame.TrayIcon() && frame.TrayIcon()->GetTrayIconRect(rect) &&
                   TrayHost::Area().contains(rect);
        },
        WAIT_MS);
    return inTray ? rect : QRect();
}

CMinimizeAnimation* RunningAnimation() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* animation = qobject_cast<CMinimizeAnimation*>(widget)) return animation;
    }
    return nullptr;
}

class TrayTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        if (!host_.Start(reason)) GTEST_SKIP() << reason;
    }

    TrayHost host_;
};

TEST_F(TrayTest, TheIconShowsItsTooltipAndItsMenuWithTheDefaultItemInBold) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    CTrayIcon* tray = frame->TrayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->TrayAvailable());
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(tray->Icon()->isVisible());
    EXPECT_EQ(tray->Icon()->toolTip().toStdString(), "Twinfold(Mirrorkeep)");

    QMenu* menu = tray->Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "147");
    EXPECT_EQ(menu->title().toStdString(), "TrayIcon");
    EXPECT_THAT(MenuItems(menu), ElementsAre("显示主窗口"));
    QAction* item = menu->actions().front();
    EXPECT_EQ(item->objectName(), "32783");
    EXPECT_EQ(menu->defaultAction(), item);
    EXPECT_TRUE(item->font().bold());
}

TEST_F(TrayTest, AClickOrDoubleClickOnTheIconShowsTheHiddenWindow) {
    auto frame = Start({"-minimize"});
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible());  // hidden: the icon brings it back
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    for (int clicks : {1, 2}) {
        frame->hide();
        ASSERT_TRUE(ClickAt(icon.center(), 1, clicks));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->isVisible(); }, WAIT_MS)) << clicks;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS)) << clicks;
    }
    EXPECT_EQ(frame->pos(), QPoint(20, 20));
}

TEST_F(TrayTest, TheMenuOfARightClickShowsTheWindow) {
    auto frame = Start({"-minimize"});
    ASSERT_NE(frame, nullptr);
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    QMenu* menu = frame->TrayIcon()->Menu();
    ASSERT_TRUE(ClickAt(icon.center(), 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, WAIT_MS));
    EXPECT_FALSE(frame->isVisible());  // the menu alone shows nothing
    QAction* item = menu->actions().front();
    QPoint itemCentre = menu->mapToGlobal(menu->actionGeometry(item).center());
    ASSERT_TRUE(ClickAt(itemCentre, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->isVisible(); }, WAIT_MS));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(TrayTest, MinimisingMovesARectangleIntoTheIconAndHidesTheWindow) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    QRect window = frame->frameGeometry();
    frame->showMinimized();  // as the window manager reports the minimise button
    CMinimizeAnimation* animation = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (animation = RunningAnimation()) != nullptr; }, WAIT_MS));
    EXPECT_EQ(animation->From(), window);
    EXPECT_EQ(animation->To(), icon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, WAIT_MS));
    EXPECT_TRUE(QTest::qWaitFor([] { return RunningAnimation() == nullptr; }, WAIT_MS));

    // Back from the icon: where it was, as large as it was, not as an icon.
    ASSERT_TRUE(ClickAt(icon.center(), 1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_EQ(frame->frameGeometry(), window);
}

// Minimising into the icon, as a user does it again and again: with a window manager its
// minimise (the title bar's button, a taskbar), without one Qt's request. The window must leave
// the X screen, the taskbar and alt-tab each time, and come back from the icon painted.
struct MinimizeCase {
    const char* name;
    bool windowManager;
};

void PrintTo(const MinimizeCase& minimizeCase, std::ostream* out) {
    *out << minimizeCase.name;
}

class MinimizeToTrayTest : public AppTest, public ::testing::WithParamInterface<MinimizeCase> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        if (GetParam().windowManager && !manager_.Start(reason)) GTEST_SKIP() << reason;
        if (!host_.Start(reason)) GTEST_SKIP() << reason;
    }

    void Minimize(CMainFrame& frame) {
        if (GetParam().windowManager) {
            ASSERT_TRUE(WindowManager::Minimize(frame.winId()));
        } else {
            frame.showMinimized();
        }
    }

    WindowManager manager_;
    TrayHost host_;
};

TEST_P(MinimizeToTrayTest, TheWindowLeavesTheScreenAndComesBackPaintedEveryTime) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPainted(*frame); }, WAIT_MS));
    WId window = frame->winId();

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(Minimize(*frame));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !frame->isVisible() && RunningAnimation() == nullptr; }, WAIT_MS));
        ASSERT_TRUE(WaitForDisplayRoundTrip());
        EXPECT_EQ(ToString(MapStateOf(window)), "unmapped");
        EXPECT_FALSE(InClientList(window));

        ASSERT_TRUE(ClickAt(icon.center(), 1));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return frame->isVisible() && MapStateOf(window) == XMapState::Viewable &&
                       ShowsPainted(*frame);
            },
            WAIT_MS))
            << ToString(MapStateOf(window));
        EXPECT_FALSE(frame->isMinimized());
        EXPECT_EQ(InClientList(window), GetParam().windowManager);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, MinimizeToTrayTest,
                         ::testing::Values(MinimizeCase{"Openbox", true},
                                           MinimizeCase{"NoWindowManager", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, TheIconComesBackAfterTheTrayHostRestarts) {
    auto frame = Start({"-minimize"});
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(IconRect(*frame).isEmpty());
    ASSERT_TRUE(host_.Stop());
    EXPECT_FALSE(frame->TrayIcon()->TrayAvailable());
    QRect none;
    EXPECT_FALSE(frame->TrayIcon()->GetTrayIconRect(none));

    std::string reason;
    ASSERT_TRUE(host_.Start(reason)) << reason;
    QRect icon = IconRect(*frame);
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(ClickAt(icon.center(), 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->isVisible(); }, WAIT_MS));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
}

TEST_F(TrayTest, TheIconGoesWithItsFrameAndAFailedStartLeavesNone) {
    auto first = Start();
    ASSERT_NE(first, nullptr);
    QRect firstPlace = IconRect(*first);
    ASSERT_FALSE(firstPlace.isEmpty());
    first->EndProgram();
    EXPECT_EQ(first->TrayIcon(), nullptr);

    {
        TempDataFolder broken;
        std::ofstream(broken.Path() + "/database.mdb") << "not a database";
        EXPECT_EQ(Start(), nullptr);
    }
    // An icon left behind by either would hold the tray's first place.
    auto next = Start();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(IconRect(*next), firstPlace);
}

using NoTrayTest = AppTest;

TEST_F(NoTrayTest, WithoutATrayMinimisingIconifiesAndMinimizeStartsIconified) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), WAIT_MS));
    EXPECT_FALSE(frame->TrayIcon()->TrayAvailable());
    frame->showMinimized();
    // Seen once the event that a tray would have turned into hiding has come and gone.
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->isMinimized(); }, WAIT_MS));
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(RunningAnimation(), nullptr);

    auto started = Start({"-minimize"});
    ASSERT_NE(started, nullptr);
    EXPECT_TRUE(started->isVisible());
    EXPECT_TRUE(started->isMinimized());
}

}  // namespace
