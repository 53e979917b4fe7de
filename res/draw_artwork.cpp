// Draws the program's own artwork into PNG files at build time: the direction arrow (bitmap
// 131), the banner logo, the program icon, the configuration dialog's icon and the toolbar
// button. Everything is painted here from shapes and the installed fonts, so no picture comes
// from elsewhere.
//
//   twinfold-draw-artwork <output folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {

const QColor ARROW_FILL(40, 120, 200);
const QColor ARROW_EDGE(20, 70, 140);
const QColor FOLDER_BACK(226, 168, 48);
const QColor FOLDER_FRONT(250, 204, 92);

// 58 x 20 on white (the colour drawn as transparent), pointing right; no anti-aliasing, so no
// pixel near the edge is nearly white and shows as a light fringe on a grey panel.
QImage DrawArrow() {
    QImage image(58, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPointF points[] = {{1, 6}, {37, 6}, {37, 1}, {56, 10}, {37, 18}, {37, 13}, {1, 13}};
    QLinearGradient gradient(0, 0, 58, 0);
    gradient.setColorAt(0, ARROW_FILL.lighter(130));
    gradient.setColorAt(1, ARROW_FILL);
    p.setPen(ARROW_EDGE);
    p.setBrush(gradient);
    p.drawPolygon(points, 7);
    return image;
}

// A folder shape with its tab at the top left, in a rectangle.
void DrawFolder(QPainter& p, const QRectF& r, const QColor& colour) {
    QPainterPath path;
    qreal tab = r.width() * 0.38;
    qreal tabHeight = r.height() * 0.16;
    path.moveTo(r.left(), r.top() + tabHeight);
    path.lineTo(r.left() + tab * 0.15, r.top());
    path.lineTo(r.left() + tab, r.top());
    path.lineTo(r.left() + tab * 1.15, r.top() + tabHeight);
    path.lineTo(r.right(), r.top() + tabHeight);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(colour.darker(150), r.width() / 40.0));
    p.setBrush(colour);
    p.drawPath(path);
}

// Two folders, the second in front, with an arrow from the first to the second.
void DrawEmblem(QPainter& p, const QRectF& r) {
    qreal w = r.width(), h = r.height();
    DrawFolder(p, QRectF(r.left(), r.top() + h * 0.05, w * 0.62, h * 0.55), FOLDER_BACK);
    DrawFolder(p, QRectF(r.left() + w * 0.36, r.top() + h * 0.40, w * 0.62, h * 0.55),
               FOLDER_FRONT);
    QPainterPath arrow;
    arrow.moveTo(r.left() + w * 0.18, r.top() + h * 0.62);
    arrow.quadTo(r.left() + w * 0.16, r.top() + h * 0.86, r.left() + w * 0.34, r.top() + h * 0.86);
    p.setPen(QPen(ARROW_FILL, w * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    const QPointF head[] = {{r.left() + w * 0.31, r.top() + h * 0.76},
                            {r.left() + w * 0.43, r.top() + h * 0.86},
                            {r.left() + w * 0.31, r.top() + h * 0.96}};
    p.setPen(Qt::NoPen);
    p.setBrush(ARROW_FILL);
    p.drawPolygon(head, 3);
}

QFont LogoFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({"DejaVu Sans", "WenQuanYi Micro Hei"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// 780 x 60: a soft band with the emblem, the name and what the program does.
QImage DrawLogo() {
    QImage image(780, 60, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient band(0, 0, 780, 0);
    band.setColorAt(0, QColor(232, 240, 250));
    band.setColorAt(1, QColor(198, 218, 240));
    p.fillRect(image.rect(), band);
    p.fillRect(QRect(0, 57, 780, 3), ARROW_FILL);
    DrawEmblem(p, QRectF(14, 5, 52, 48));
    p.setPen(QColor(30, 60, 110));
    p.setFont(LogoFont(30, true));
    p.drawText(QRect(80, 4, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, "Twinfold");
    p.setPen(QColor(70, 90, 120));
    p.setFont(LogoFont(15, false));
    p.drawText(QRect(240, 4, 520, 50), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8("Mirrorkeep  ·  文件夹同步：分析，然后只复制不同之处"));
    return image;
}

QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawEmblem(p, QRectF(size * 0.03, size * 0.03, size * 0.94, size * 0.94));
    return image;
}

// The configuration dialog's icon: the emblem with a cog wheel in front, bottom right.
QImage DrawSettingsIcon(int size) {
    QImage image = DrawIcon(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size * 0.72, size * 0.72);
    const qreal outer = size * 0.25, inner = size * 0.19, hole = size * 0.08;
    QPainterPath wheel;
    constexpr int TEETH = 8;
    for (int i = 0; i < TEETH * 4; ++i) {  // each tooth: up, across, down, across the gap
        qreal angle = (i / 4 + (i % 4 >= 2 ? 0.5 : 0.0) + (i % 4 == 1 || i % 4 == 2 ? 0.1 : 0.0)) *
                      2 * M_PI / TEETH;
        qreal radius = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) {
            wheel.moveTo(point);
        } else {
            wheel.lineTo(point);
        }
    }
    wheel.closeSubpath();
    wheel.addEllipse(centre, hole, hole);
    p.setPen(QPen(QColor(60, 60, 70), size / 64.0));
    p.setBrush(QColor(150, 156, 168));
    p.drawPath(wheel);
    return image;
}

// The toolbar's one button: a small page with a check mark.
QImage DrawToolbarButton() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 10, 13));
    p.setPen(QPen(QColor(30, 140, 60), 2));
    const QPointF tick[] = {{4.5, 8.5}, {7, 11}, {11.5, 5}};
    p.drawPolyline(tick, 3);
    return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
    QString path = QDir(folder).filePath(name);
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "twinfold-draw-artwork: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: twinfold-draw-artwork <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");  // fonts need a GUI application, not a display
    QGuiApplication app(argc, argv);
    QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = Save(DrawArrow(), folder, "bitmap131.png") && Save(DrawLogo(), folder, "logo.png") &&
              Save(DrawIcon(256), folder, "icon128.png") &&
              Save(DrawSettingsIcon(256), folder, "icon136.png") &&
              Save(DrawToolbarButton(), folder, "toolbar32775.png");
    return ok ? 0 : 1;
}
