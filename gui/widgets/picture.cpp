/*
 * Loads a numbered bitmap from the resources and paints it through CQvHdcDraw::DrawBitmapBlended.
 * Load fills the fields that paintEvent reads on each repaint, so a change of state needs only a
 * repaint, not another load.
 */
#include "gui/widgets/picture.h"

#include <QPainter>
#include <string>

#include "gui/widgets/resources.h"

QImage LoadBitmapResource(uint16_t bitmapId) {
    // Number 131 becomes the file name "bitmap131.png".
    return QImage(ResourcePath(("bitmap" + std::to_string(bitmapId) + ".png").c_str()));
}

CPicture::CPicture(QWidget* parent) : QLabel(parent) {}

CPicture::~CPicture() = default;

bool CPicture::Load(uint16_t newBitmapId, QRgb newColour, int newAlpha, unsigned newState) {
    bitmapId = newBitmapId;
    transparentColour = newColour;
    alpha = newAlpha;
    state = newState;
    // Cleared first, so that after a failed load paintEvent draws nothing instead of the previous
    // bitmap; the control keeps its former size.
    bitmap = QImage();
    QImage loaded = LoadBitmapResource(bitmapId);
    if (loaded.isNull()) return false;
    bitmap = loaded.convertToFormat(QImage::Format_RGB32);
    width = bitmap.width();
    height = bitmap.height();
    resize(width, height);
    return true;
}

bool CPicture::SetState(unsigned newState) {
    state = newState;
    if (QWidget* parent = parentWidget()) parent->update(geometry());
    update();
    return true;
}

void CPicture::paintEvent(QPaintEvent*) {
    if (bitmap.isNull()) return;
    QPainter painter(this);
    // The whole bitmap is the source, so a mirrored arrow is the exact mirror image.
    CQvHdcDraw::DrawBitmapBlended(painter, 0, 0, width, height, bitmap, 0, 0, width, height,
                                  transparentColour, alpha, state);
}
