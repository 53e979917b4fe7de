/*
 * Draws bitmaps blended by a constant alpha and with one colour left out. DrawBitmapBlended has
 * AlphaBlendConst blend the bitmap onto a work image and TransparentBlit paint that image. Both
 * get their pixels from SourcePart, which does the cutting, mirroring and stretching, so their own
 * loops run over a part already at the destination's size.
 */
#include "gui/widgets/qv_hdc_draw.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {

// The source part as a width x height image: cut out, mirrored for a negative size, stretched.
QImage SourcePart(const QImage& source, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                  int width, int height) {
    // A negative size reaches back from its start: x 32 with width -32 covers columns 0 to 31,
    // which are then mirrored.
    QRect part(std::min(sourceX, sourceX + sourceWidth), std::min(sourceY, sourceY + sourceHeight),
               std::abs(sourceWidth), std::abs(sourceHeight));
    QImage image = source.copy(part).convertToFormat(QImage::Format_RGB32);
    if (sourceWidth < 0 || sourceHeight < 0)
        image = image.mirrored(sourceWidth < 0, sourceHeight < 0);
    if (image.size() != QSize(width, height)) {
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image;
}

int Blend(int source, int destination, int alpha) {
    // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives 38427 / 255 = 150.
    // Alpha 255 returns the source exactly, alpha 0 the destination.
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

}  // namespace

void CQvHdcDraw::AlphaBlendConst(QImage& destination, int x, int y, int width, int height,
                                 const QImage& source, int sourceX, int sourceY, int sourceWidth,
                                 int sourceHeight, int alpha) {
    if (width <= 0 || height <= 0 || sourceWidth == 0 || sourceHeight == 0) return;
    alpha = std::clamp(alpha, 0, 255);
    QImage part = SourcePart(source, sourceX, sourceY, sourceWidth, sourceHeight, width, height);
    // Clipping keeps both scan lines in range. With x = -3 the first column is 0 and reads column
    // 3 of the part. The destination must have 32-bit pixels, since its lines are accessed as
    // QRgb.
    QRect area = QRect(x, y, width, height).intersected(destination.rect());
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto* out = reinterpret_cast<QRgb*>(destination.scanLine(row));
        auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(row - y));
        for (int column = area.left(); column <= area.right(); ++column) {
            QRgb s = in[column - x];
            QRgb d = out[column];
            out[column] = qRgba(Blend(qRed(s), qRed(d), alpha), Blend(qGreen(s), qGreen(d), alpha),
                                Blend(qBlue(s), qBlue(d), alpha), qAlpha(d));
        }
    }
}

void CQvHdcDraw::TransparentBlit(QPainter& destination, int x, int y, int width, int height,
                                 const QImage& source, int sourceX, int sourceY, int sourceWidth,
                                 int sourceHeight, QRgb colour) {
    if (width <= 0 || height <= 0 || sourceWidth == 0 || sourceHeight == 0) return;
    // The format needs an alpha channel, because a pixel set to 0 below must be transparent, not
    // black.
    QImage part = SourcePart(source, sourceX, sourceY, sourceWidth, sourceHeight, width, height)
                      .convertToFormat(QImage::Format_ARGB32);
    // The key and the pixels are compared without their alpha bits, so an opaque pixel matches a
    // colour given with any alpha.
    QRgb key = colour & RGB_MASK;
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int column = 0; column < part.width(); ++column) {
            if ((line[column] & RGB_MASK) == key) line[column] = 0;  // left out
        }
    }
    destination.drawImage(x, y, part);
}

void CQvHdcDraw::DrawBitmapBlended(QPainter& destination, int x, int y, int width, int height,
                                   const QImage& bitmap, int sourceX, int sourceY, int sourceWidth,
                                   int sourceHeight, QRgb colour, int alpha, unsigned flags) {
    if (width <= 0 || height <= 0) return;
    if (flags & MIRROR_LEFT_RIGHT) {
        sourceX = sourceWidth;
        sourceWidth = -sourceWidth;
    }
    if (flags & MIRROR_TOP_BOTTOM) {
        sourceY = sourceHeight;
        sourceHeight = -sourceHeight;
    }
    QImage work(width, height, QImage::Format_RGB32);
    // Blending the colour onto itself gives the same colour at every alpha, so the bitmap's
    // transparent pixels still match the key afterwards. Other pixels fade towards this colour,
    // not towards what lies behind; at alpha 0 all equal it and nothing is drawn.
    work.fill(colour);
    AlphaBlendConst(work, 0, 0, width, height, bitmap, sourceX, sourceY, sourceWidth, sourceHeight,
                    alpha);
    TransparentBlit(destination, x, y, width, height, work, 0, 0, width, height, colour);
}
