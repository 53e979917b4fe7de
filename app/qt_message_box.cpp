#include "app/qt_message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <vector>

#include "platform/message_box.h"

namespace {

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A window manager draws the caption in the title bar beside the window's icon and its
// buttons (minimise, maximise, close) and cuts what does not fit, often in a bold font; Qt's
// box leaves room for the caption alone. Room for it in bold and for those four, each about a
// line high, with their spacing: eight lines.
constexpr int TITLE_BAR_DECORATION_LINES = 8;

void MakeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(box.windowTitle()) +
                      TITLE_BAR_DECORATION_LINES * metrics.height();
    // Below everything, across every column: the box lays itself out at least this wide.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

struct Choice {
    QMessageBox::StandardButton button;
    const char* text;
    int answer;
};

}  // namespace

int QtMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                 unsigned type) {
    static const Choice ok{QMessageBox::Ok, "确定", IDOK};
    static const Choice cancel{QMessageBox::Cancel, "取消", IDCANCEL};
    static const Choice yes{QMessageBox::Yes, "是(&Y)", IDYES};
    static const Choice no{QMessageBox::No, "否(&N)", IDNO};
    std::vector<const Choice*> choices;
    switch (type & 0xF) {
        case MB_OKCANCEL:
            choices = {&ok, &cancel};
            break;
        case MB_YESNO:
            choices = {&yes, &no};
            break;
        default:
            choices = {&ok};
    }
    // On the heap and watched: a box is a child of its owner, and an owner destroyed while the
    // box is open (a panel closed by the program's end) takes the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(type), QString::fromUtf8(caption.c_str()),
                        QString::fromUtf8(text.c_str()), QMessageBox::NoButton, owner);
    std::vector<QPushButton*> buttons;
    for (const Choice* choice : choices) {
        QPushButton* button = box->addButton(choice->button);
        button->setText(QString::fromUtf8(choice->text));
        buttons.push_back(button);
    }
    box->setDefaultButton(buttons[(type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0]);
    box->setEscapeButton(buttons.back());
    MakeRoomForCaption(*box);
    box->exec();
    int answer = choices.back()->answer;  // closed without a choice, or gone with its owner
    if (!box) return answer;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i]) answer = choices[i]->answer;
    }
    delete box;
    return answer;
}

void InstallQtMessageBoxHandler() {
    SetMessageBoxHandler(
        [](void* owner, const std::string& text, const std::string& caption, unsigned type) {
            // Widgets belong to the GUI thread; another thread gets the answer a box without a
            // user would give, and the text on standard error.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
                return DefaultMessageBoxAnswer(type);
            }
            return QtMessageBox(static_cast<QWidget*>(owner), text, caption, type);
        });
}
