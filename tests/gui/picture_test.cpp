// The direction arrow as the user sees it: bitmap 131 over a coloured parent, with white left
// out, blended with the constant alpha and mirrored by the state.

#include "gui/widgets/picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "tests/support/gui_test.h"

namespace {

constexpr QRgb BACKGROUND = 0x3366CC;
constexpr QRgb WHITE = 0xFFFFFF;
constexpr QPoint AT(7, 5);  // where the picture sits in its parent

int Blend(int source, int destination, int alpha) {
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

// What the parent shows at a pixel of the picture: the bitmap blended over white, unless that
// gives white, which is left out.
QRgb Expected(QRgb bitmap, int alpha) {
    QRgb blended = qRgb(Blend(qRed(bitmap), 255, alpha), Blend(qGreen(bitmap), 255, alpha),
                        Blend(qBlue(bitmap), 255, alpha)) &
                   RGB_MASK;
    return blended == WHITE ? BACKGROUND : blended;
}

TEST(Picture, TheArrowIs58By20AndPointsRight) {
    QImage arrow = LoadBitmapResource(IDB_DIRECTION_ARROW);
    ASSERT_EQ(arrow.size(), QSize(58, 20));
    // Pointing right: the rightmost coloured column is a single tip, the leftmost a full shaft.
    auto colouredRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < 20; ++y) rows += (arrow.pixel(x, y) & RGB_MASK) != WHITE;
        return rows;
    };
    int first = 0, last = 57;
    while (colouredRows(first) == 0) ++first;
    while (colouredRows(last) == 0) --last;
    EXPECT_LT(colouredRows(last), colouredRows(first));
    EXPECT_GT(last - first, 40);
}

TEST(Picture, PixelsInEveryState) {
    TWINFOLD_REQUIRE_GUI();
    QImage arrow = LoadBitmapResource(IDB_DIRECTION_ARROW).convertToFormat(QImage::Format_RGB32);
    struct Case {
        unsigned state;
        int alpha;
    };
    const Case cases[] = {{0, 255},
                          {MIRROR_LEFT_RIGHT, 255},
                          {MIRROR_TOP_BOTTOM, 255},
                          {MIRROR_LEFT_RIGHT | MIRROR_TOP_BOTTOM, 255},
                          {0, 128}};
    for (const Case& c : cases) {
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(BACKGROUND));
        parent.setPalette(palette);
        parent.resize(80, 40);
        CPicture picture(&parent);
        picture.move(AT);
        ASSERT_TRUE(picture.Load(IDB_DIRECTION_ARROW, qRgb(255, 255, 255), c.alpha, 0));
        EXPECT_EQ(picture.size(), QSize(58, 20));
        EXPECT_EQ(picture.pos(), AT);
        EXPECT_TRUE(picture.SetState(c.state));
        QImage seen = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);

        int wrong = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 58; ++x) {
                int sx = (c.state & MIRROR_LEFT_RIGHT) ? 57 - x : x;
                int sy = (c.state & MIRROR_TOP_BOTTOM) ? 19 - y : y;
                QRgb expected = Expected(arrow.pixel(sx, sy) & RGB_MASK, c.alpha);
                wrong += (seen.pixel(AT + QPoint(x, y)) & RGB_MASK) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "state " << c.state << " alpha " << c.alpha;
        EXPECT_EQ(seen.pixel(AT + QPoint(60, 0)) & RGB_MASK, BACKGROUND);
    }
}

TEST(Picture, AMissingBitmapFailsToLoad) {
    TWINFOLD_REQUIRE_GUI();
    CPicture picture;
    EXPECT_FALSE(picture.Load(9999, qRgb(255, 255, 255), 255, 0));
}

}  // namespace
