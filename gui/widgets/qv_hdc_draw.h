#pragma once
// Bitmap drawing with a transparent colour and a constant alpha, as the direction arrow needs.
// Source rectangles follow the stretching rules of a bitmap copy: a source size that differs
// from the destination's stretches (nearest pixel), and a negative source width or height
// mirrors the part from x + width to x (or y + height to y).

#include <QImage>
#include <QRgb>

class QPainter;

class CQvHdcDraw {
public:
    // Source-over blending with a constant source alpha (0..255) and no per-pixel alpha.
    static void AlphaBlendConst(QImage& destination, int x, int y, int width, int height,
                                const QImage& source, int sourceX, int sourceY, int sourceWidth,
                                int sourceHeight, int alpha);
    // Copies the source part, leaving out the pixels of the given colour (alpha ignored).
    static void TransparentBlit(QPainter& destination, int x, int y, int width, int height,
                                const QImage& source, int sourceX, int sourceY, int sourceWidth,
                                int sourceHeight, QRgb colour);
    // A work bitmap filled with the colour gets the bitmap alpha-blended onto it; then it is
    // drawn with the colour transparent. flags bit 0 mirrors left-right, bit 1 top-bottom.
    static void DrawBitmapBlended(QPainter& destination, int x, int y, int width, int height,
                                  const QImage& bitmap, int sourceX, int sourceY, int sourceWidth,
                                  int sourceHeight, QRgb colour, int alpha, unsigned flags);
};

constexpr unsigned MIRROR_LEFT_RIGHT = 1;
constexpr unsigned MIRROR_TOP_BOTTOM = 2;
