/*
 * Draws a frameless outline that a property animation carries from one screen rectangle to
 * another. Start shows it and runs the motion; each resize cuts a new mask, and painting fills
 * what the mask leaves. The end of the motion emits the signal and closes the widget.
 */
#include "app/minimize_animation.h"

#include <QPainter>
#include <QPropertyAnimation>

namespace {

constexpr int CAPTION_HEIGHT = 20;  // the band drawn as the window's caption
constexpr int BORDER = 2;

}  // namespace

CMinimizeAnimation::CMinimizeAnimation(const QRect& from, const QRect& to)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint),
      from_(from),
      to_(to) {
    setObjectName("minimize-animation");
    // The close at the end of the motion deletes the widget, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    motion_ = new QPropertyAnimation(this, "geometry", this);
    motion_->setDuration(static_cast<int>(DURATION.count()));
    motion_->setStartValue(from_);
    motion_->setEndValue(to_);
    motion_->setEasingCurve(QEasingCurve::InQuad);
    connect(motion_, &QPropertyAnimation::finished, this, [this] {
        emit Finished();
        close();
    });
}

CMinimizeAnimation::~CMinimizeAnimation() = default;

void CMinimizeAnimation::Start() {
    setGeometry(from_);
    show();
    motion_->start();
}

void CMinimizeAnimation::resizeEvent(QResizeEvent* event) {
    // Only the outline and the caption band belong to the window, so the screen shows through
    // the inside, with or without a compositor.
    QWidget::resizeEvent(event);
    QRegion shape(rect());
    // In a 100 by 60 window the hole spans x 2 to 97 and y 20 to 57. Up to a height of 22 it is
    // invalid, and the window stays solid.
    QRect inside = rect().adjusted(BORDER, std::min(CAPTION_HEIGHT, height()), -BORDER, -BORDER);
    if (inside.isValid()) shape -= QRegion(inside);
    setMask(shape);
}

void CMinimizeAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
}
