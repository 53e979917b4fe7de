// About and the message boxes as the user meets them: modal windows found while they are open,
// read, and answered with keys and clicks.

#include <gmock/gmock.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/qt_message_box.h"
#include "tests/app/app_test_support.h"

namespace {

using AboutTest = AppTest;

// Opens About from its menu action twice, closing it once with Esc and once with the button. The
// checks run in the second lambda, while the dialog is still open.
TEST_F(AboutTest, AboutShowsItsLinesAndClosesWithEscAndOk) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    for (bool byEsc : {true, false}) {
        // A failed ASSERT leaves only the lambda, not the test. The flag then stays false, and the
        // check after WhileModal names the round that went wrong.
        bool closedByUser = false;
        WhileModal([&] { frame->CommandAction(ID_APP_ABOUT)->trigger(); },
                   [&](QWidget* modal) {
                       auto* about = qobject_cast<CAboutDlg*>(modal);
                       ASSERT_NE(about, nullptr);
                       EXPECT_EQ(about->objectName(), "100");
                       EXPECT_EQ(about->windowTitle().toStdString(), "关于 Twinfold");
                       std::vector<std::string> lines;
                       // Several labels share this object name, so they are collected as a list;
                       // those without text are left out of the count.
                       for (QLabel* label : about->findChildren<QLabel*>("-1")) {
                           if (!label->text().isEmpty())
                               lines.push_back(label->text().toStdString());
                       }
                       EXPECT_THAT(lines, ::testing::Contains("Twinfold 1.008 终结版"));
                       EXPECT_EQ(lines.size(), 2u);
                       for (const char* id : {"1006", "1007"}) {
                           auto* edit = FindControl<QLineEdit>(about, id);
                           ASSERT_NE(edit, nullptr) << id;
                           EXPECT_TRUE(edit->isReadOnly());
                           EXPECT_FALSE(edit->text().isEmpty());
                           // Read-only must not mean disabled for selection: the user should still
                           // be able to mark the text.
                           edit->selectAll();  // selectable, to be copied
                           EXPECT_TRUE(edit->hasSelectedText());
                       }
                       auto* ok = FindControl<QPushButton>(about, "1");
                       ASSERT_NE(ok, nullptr);
                       EXPECT_EQ(ok->text().toStdString(), "确定");
                       EXPECT_TRUE(ok->isDefault());
                       if (byEsc) {
                           QTest::keyClick(about, Qt::Key_Escape);
                       } else {
                           QTest::mouseClick(ok, Qt::LeftButton);
                       }
                       // Read here, straight after the key or click, while the pointer to the
                       // dialog is still valid. A finished QDialog is hidden at once.
                       closedByUser = !about->isVisible();
                   });
        EXPECT_TRUE(closedByUser) << (byEsc ? "Esc" : "确定");
    }
}

// Guards the layout against cut-off text, with the fonts of the machine the test runs on. Labels
// are measured directly, edit fields through their cursor because they can scroll.
TEST_F(AboutTest, EveryLineIsShownWhole) {
    CAboutDlg about;
    about.show();
    // Sizes are final only once the window has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    int lines = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        ++lines;
        // The contents rectangle is what the label has for drawing, so a text wider than that
        // would be clipped.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString();
    }
    // Makes sure the loop really measured something; with no labels found it would pass without a
    // check.
    EXPECT_EQ(lines, 2);
    auto* ok = FindControl<QPushButton>(&about, "1");
    ASSERT_NE(ok, nullptr);
    for (const char* id : {"1006", "1007"}) {
        auto* edit = FindControl<QLineEdit>(&about, id);
        ASSERT_NE(edit, nullptr) << id;
        const std::string text = edit->text().toStdString();
        // Not scrolled: from its first character to its last the field shows the whole width of
        // the text, and the end lies within the field.
        auto cursor = [edit](int position) {
            // Moving the cursor scrolls the field if needed, so the rectangle tells where that
            // character ends up on screen.
            edit->setCursorPosition(position);
            return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        };
        const QRect first = cursor(0);
        const QRect last = cursor(static_cast<int>(edit->text().size()));
        // In a field that scrolls, the two positions lie closer together than the text is wide: a
        // text of 200 pixels in a field of 150 gives a distance below 150 and fails. The 1 allows
        // for a pixel of rounding.
        EXPECT_GE(last.center().x() - first.center().x() + 1,
                  edit->fontMetrics().horizontalAdvance(edit->text()))
            << text;
        // The frame is drawn inside the widget's own rectangle, so its width is taken off the
        // right edge.
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        EXPECT_LE(last.right(), edit->rect().right() - frame) << text;
        // Within the dialog and clear of the button.
        EXPECT_TRUE(about.rect().contains(edit->geometry())) << text;
        EXPECT_FALSE(edit->geometry().intersects(ok->geometry())) << text;
    }
}

using MessageBoxTest = AppTest;

// Each row opens one box, compares its look with the expected one and then answers it. The Esc
// rows show that the answer depends on the buttons: IDOK with a single OK, IDCANCEL with a cancel
// button, IDNO for yes and no.
TEST_F(MessageBoxTest, EachCallGetsItsIconButtonsAndAnswer) {
    struct Case {
        unsigned type;
        QMessageBox::Icon icon;
        std::vector<std::string> buttons;
        std::string pressed;  // "" for Esc
        int answer;
        // The first button, unless MB_DEFBUTTON2 moves it to the second; it does not depend on
        // which button is pressed.
        std::string defaultButton;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::NoIcon, {"确定"}, "确定", IDOK, "确定"},
        {MB_OK | MB_ICONERROR, QMessageBox::Critical, {"确定"}, "", IDOK, "确定"},
        {MB_OKCANCEL | MB_ICONWARNING,
         QMessageBox::Warning,
         {"确定", "取消"},
         "确定",
         IDOK,
         "确定"},
        {MB_OKCANCEL | MB_ICONWARNING,
         QMessageBox::Warning,
         {"确定", "取消"},
         "",
         IDCANCEL,
         "确定"},
        {MB_YESNO | MB_ICONQUESTION,
         QMessageBox::Question,
         {"是(&Y)", "否(&N)"},
         "是(&Y)",
         IDYES,
         "是(&Y)"},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
         QMessageBox::Question,
         {"是(&Y)", "否(&N)"},
         "否(&N)",
         IDNO,
         "否(&N)"},
        {MB_YESNO | MB_ICONINFORMATION,
         QMessageBox::Information,
         {"是(&Y)", "否(&N)"},
         "",
         IDNO,
         "是(&Y)"},
    };
    // The fixture brings scripted boxes; this test needs real Qt windows that it can find and
    // click.
    InstallQtMessageBoxHandler();
    for (const Case& c : cases) {
        // Matches none of the expected answers, so a call that never set it is noticed.
        int answer = 0;
        WhileModal([&] { answer = ShowMessageBox(nullptr, "正文\n第二行", APP_TITLE, c.type); },
                   [&](QWidget* modal) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       ASSERT_NE(box, nullptr);
                       EXPECT_EQ(box->windowTitle().toStdString(), "Twinfold");
                       EXPECT_EQ(box->text().toStdString(), "正文\n第二行");
                       EXPECT_EQ(box->icon(), c.icon);
                       std::vector<std::string> texts;
                       // Stays null in the Esc rows, since no button has an empty text, and that
                       // selects the key press below. A misspelt button text would also end there.
                       QPushButton* press = nullptr;
                       for (QAbstractButton* button : box->buttons()) {
                           texts.push_back(button->text().toStdString());
                           if (button->text().toStdString() == c.pressed) {
                               press = qobject_cast<QPushButton*>(button);
                           }
                       }
                       // Compared without order, because Qt arranges the buttons by role and
                       // platform style.
                       EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(c.buttons));
                       ASSERT_NE(box->defaultButton(), nullptr);
                       EXPECT_EQ(box->defaultButton()->text().toStdString(), c.defaultButton);
                       if (press) {
                           QTest::mouseClick(press, Qt::LeftButton);
                       } else {
                           QTest::keyClick(box, Qt::Key_Escape);
                       }
                   });
        EXPECT_EQ(answer, c.answer) << c.type << " " << c.pressed;
    }
}

// A box with a short text is still wide enough for a title bar to show its whole caption (in
// bold, as title bars often draw it) beside the window's icon and three buttons, each at least
// a line of text wide.
TEST_F(MessageBoxTest, AShortTextLeavesRoomForTheWholeCaptionInTheTitleBar) {
    InstallQtMessageBoxHandler();
    for (const char* caption : {"生成源路径失败", "生成目标路径失败", "Twinfold"}) {
        SCOPED_TRACE(caption);
        WhileModal([&] { ShowMessageBox(nullptr, "/a", caption, MB_OK); },
                   [&](QWidget* modal) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       ASSERT_NE(box, nullptr);
                       // Only a copy of the font is made bold, for measuring; the box itself keeps
                       // its own.
                       QFont bold = box->font();
                       bold.setBold(true);
                       const QFontMetrics metrics(bold);
                       // The line height stands for the width of the icon and of each button. With
                       // a caption of 140 pixels and a height of 20, the box must be at least 220
                       // wide.
                       EXPECT_GE(box->width(),
                                 metrics.horizontalAdvance(QString::fromUtf8(caption)) +
                                     4 * metrics.height());
                       // The upper limit keeps the box from meeting the minimum by simply being
                       // huge.
                       EXPECT_LE(box->width(), 600);
                       // Ends the modal call, which would otherwise wait for an answer; which
                       // answer it gives does not matter here.
                       box->accept();
                   });
    }
}

// A panel closed by the program's end while its question is open takes the box with it: the
// question then answers as Esc would, and nothing is deleted twice.
TEST_F(MessageBoxTest, AnOwnerDestroyedWhileItsBoxIsOpenGetsTheEscapeAnswer) {
    InstallQtMessageBoxHandler();
    // A plain pointer, as the callback deletes the widget itself and a second owner would delete
    // it again.
    auto* owner = new QWidget;
    owner->show();
    int answer = 0;
    WhileModal(
        [&] { answer = ShowMessageBox(owner, "删除?", APP_TITLE, MB_YESNO | MB_ICONQUESTION); },
        [&](QWidget* modal) {
            ASSERT_NE(qobject_cast<QMessageBox*>(modal), nullptr);
            // Destroys the box while ShowMessageBox is still waiting on it, so modal must not be
            // used after this line.
            delete owner;
        });
    // The same answer as Esc gives for a yes and no question in the table above, and proof that
    // the call returned.
    EXPECT_EQ(answer, IDNO);
}

}  // namespace
