/*
 * Builds a dialog's Qt widgets from a table of control templates whose positions are in dialog
 * units. DialogUnits measures a font once and converts units to pixels; CreateControl makes the
 * widget for a template's kind, then gives it that font, its place and its id as object name.
 * GroupRadioButtons later finds the buttons by that name, so the controls must be created first.
 */
#include "gui/widgets/dialog_template.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

#include "gui/widgets/picture.h"
#include "gui/widgets/time_picker.h"

namespace {

constexpr const char* CJK_FAMILY = "WenQuanYi Micro Hei";

// Adding half the denominator rounds to the nearest for values that aren't negative: 5 * 7 / 4
// gives (35 + 2) / 4 = 9 for 8.75.
int MulDiv(int value, int numerator, int denominator) {
    return (value * numerator + denominator / 2) / denominator;
}

// The parent owns the result. For an icon the text is the picture's path, scaled to fit the
// rectangle with its proportions kept.
QWidget* MakeWidget(QWidget* parent, const ControlTemplate& control, const QRect& rect) {
    QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::Icon: {
            auto* label = new QLabel(parent);
            label->setPixmap(
                QPixmap(text).scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return label;
        }
        case ControlKind::Static:
            return new QLabel(text, parent);
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, parent);
            button->setDefault(true);
            return button;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);  // Enter stays with the default button
            return button;
        }
        case ControlKind::ReadOnlyEdit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly(true);
            edit->setCursorPosition(0);  // the text from its beginning
            return edit;
        }
        case ControlKind::Edit:
            return new QLineEdit(text, parent);
        case ControlKind::AutoRadioButton:
            return new QRadioButton(text, parent);
        case ControlKind::AutoCheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::DropDownList:
            return new QComboBox(parent);
        case ControlKind::TimePicker: {
            auto* picker = new CTimePicker(parent);
            picker->setDisplayFormat("HH:mm:ss");
            picker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
            return picker;
        }
        case ControlKind::SpinBox: {
            auto* spin = new QSpinBox(parent);
            spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return spin;
        }
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(text, parent);
            box->lower();  // drawn behind its controls, which keep their clicks
            return box;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::Frame:
            return new QWidget(parent);
        case ControlKind::Picture:
            return new CPicture(parent);
    }
    return nullptr;
}

}  // namespace

QFont DialogFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The system's family comes first; the second one is there for characters it lacks.
    font.setFamilies({font.family(), CJK_FAMILY});
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) : font_(font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Averages the width of the 52 letters, rounded: 364 pixels give 364 / 26 = 14 and (14 + 1) /
    // 2 = 7.
    baseWidth_ = (letters / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

int DialogUnits::X(int dlu) const {
    // Four horizontal units make one base width: with 7 pixels, 50 units are (350 + 2) / 4 = 88.
    return MulDiv(dlu, baseWidth_, 4);
}

int DialogUnits::Y(int dlu) const {
    // Eight vertical units make one font height: with 16 pixels, 14 units are 28.
    return MulDiv(dlu, baseHeight_, 8);
}

QRect DialogUnits::ToPixels(const QRect& dlu) const {
    // Position and size are rounded separately, so touching controls may differ by a pixel: with
    // base width 7, x 1 and width 2 end at 2 + 4 = 6, but x 3 begins at 5.
    return QRect(X(dlu.x()), Y(dlu.y()), X(dlu.width()), Y(dlu.height()));
}

QWidget* CreateControl(QWidget* parent, const DialogUnits& units, const ControlTemplate& control) {
    QRect rect = units.ToPixels(control.dlu);
    QWidget* widget = MakeWidget(parent, control, rect);
    // The decimal id is the key for findChild, so ids must be unique within a dialog.
    widget->setObjectName(QString::number(control.id));
    // Must come before the size hint below, which depends on the font.
    widget->setFont(units.Font());
    if (control.kind == ControlKind::DropDownList) {
        // The closed box is one line high; the rest of the height was the dropped list's.
        rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
    }
    widget->setGeometry(rect);
    return widget;
}

void CreateControls(QWidget* parent, const DialogUnits& units,
                    std::span<const ControlTemplate> controls) {
    // The order of the table matters: Qt's default tab order follows creation.
    for (const ControlTemplate& control : controls) CreateControl(parent, units, control);
}

QButtonGroup* GroupRadioButtons(QWidget* parent, std::initializer_list<int> ids) {
    auto* group = new QButtonGroup(parent);
    int index = 0;
    for (int id : ids) {
        if (auto* button = parent->findChild<QRadioButton*>(QString::number(id))) {
            group->addButton(button, index);
        }
        // Counts a missing button too, so a group id is always the position in the list: with the
        // second of three ids absent, the third still gets 2.
        ++index;
    }
    return group;
}
