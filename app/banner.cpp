#include "app/banner.h"

#include <QPainter>

#include "gui/widgets/resources.h"

htmldlg::htmldlg(QWidget* parent) : QWidget(parent), logo_(ResourcePath("logo.png")) {
    setObjectName("htmldlg");
}

htmldlg::~htmldlg() = default;

void htmldlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
    // Centred; a row narrower than the logo cuts it on both sides.
    QPoint at((width() - LOGO_SIZE.width()) / 2, (height() - LOGO_SIZE.height()) / 2);
    painter.drawImage(at, logo_);
}
