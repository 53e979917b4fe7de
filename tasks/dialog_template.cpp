/*
 * Turns control templates measured in dialog units into Qt widgets placed in pixels. DialogUnits
 * measures a font once, and CreateControl scales each control's rectangle by those measurements
 * before MakeWidget builds the widget. The measured font is also set on the widget, so text and
 * rectangle keep the same proportions. The parent passed in owns what is created.
 */
#include "tasks/dialog_template.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr const char* CJK_FAMILY = "WenQuanYi Micro Hei";

// Rounds to the nearest whole number for non-negative values: 5 units at a base width of 7 give (5
// * 7 + 2) / 4 = 9, where plain division gives 8.
int MulDiv(int value, int numerator, int denominator) {
    return (value * numerator + denominator / 2) / denominator;
}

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
        case ControlKind::ReadOnlyEdit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly(true);
            edit->setCursorPosition(0);  // the text from its beginning
            return edit;
        }
    }
    return nullptr;
}

}  // namespace

QFont DialogFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The second family supplies characters that the system font lacks.
    font.setFamilies({font.family(), CJK_FAMILY});
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) : font_(font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // letters / 26 is twice the average width of the 52 letters, so adding 1 and halving rounds
    // that average: 390 pixels give 15, then 8.
    baseWidth_ = (letters / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

int DialogUnits::X(int dlu) const {
    return MulDiv(dlu, baseWidth_, 4);
}

int DialogUnits::Y(int dlu) const {
    return MulDiv(dlu, baseHeight_, 8);
}

QRect DialogUnits::ToPixels(const QRect& dlu) const {
    return QRect(X(dlu.x()), Y(dlu.y()), X(dlu.width()), Y(dlu.height()));
}

QWidget* CreateControl(QWidget* parent, const DialogUnits& units, const ControlTemplate& control) {
    // The rectangle is needed first because an icon's pixmap is scaled to its size while the
    // widget is made.
    QRect rect = units.ToPixels(control.dlu);
    QWidget* widget = MakeWidget(parent, control, rect);
    widget->setObjectName(QString::number(control.id));
    widget->setFont(units.Font());
    widget->setGeometry(rect);
    return widget;
}

void CreateControls(QWidget* parent, const DialogUnits& units,
                    std::span<const ControlTemplate> controls) {
    for (const ControlTemplate& control : controls) CreateControl(parent, units, control);
}
