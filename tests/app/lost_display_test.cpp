// The lost-display guard: Qt's warning of a broken X connection runs the program's end once,
// on the GUI thread only; every message still reaches the handler installed before.

#include "app/lost_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QThread>
#include <QtGlobal>

#include "tests/support/gui_test.h"

namespace {

QStringList passedOn;

void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
    passedOn.push_back(text);
}

TEST(LostDisplay, QtsBrokenConnectionWarningRunsTheEndOnceOnTheGuiThread) {
    TWINFOLD_REQUIRE_GUI();
    passedOn.clear();
    QtMessageHandler before = qInstallMessageHandler(Record);
    int ends = 0;
    {
        LostDisplay guard([&] { ++ends; });
        qWarning("an ordinary warning");
        std::unique_ptr<QThread> other(
            QThread::create([] { qWarning("The X11 connection broke: I/O error (code 1)"); }));
        other->start();
        other->wait();
        EXPECT_EQ(ends, 0);  // Xlib's warning on another thread: the windows are not its own
        qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
        qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
        EXPECT_EQ(ends, 1);
    }
    qWarning("after the guard");
    qInstallMessageHandler(before);
    EXPECT_THAT(passedOn, ::testing::ElementsAre(
                              "an ordinary warning", "The X11 connection broke: I/O error (code 1)",
                              "The X11 connection broke (error 1). Did the X11 server die?",
                              "The X11 connection broke (error 1). Did the X11 server die?",
                              "after the guard"));
}

}  // namespace
