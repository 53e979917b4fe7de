/*
 * Paints the tab strip and switches the pages of a container that shows one page at a time.
 * Adding, selecting and removing change the shared tab list or current page; the page in front is
 * hidden first, then Show places the new one and asks for a repaint. Painting is also the layout
 * pass: it stores the tab and button rectangles and the two scroll flags, and the mouse and timer
 * handlers act on those stored values. Holding a scroll button runs a timer that shifts the
 * offset, which the next painting turns into new tab positions.
 */
#include "gui/tasks/view_ex.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <algorithm>

#include "gui/tasks/task_messages.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/window_message.h"

namespace {

const QColor FRAME_BACKGROUND(236, 233, 216);  // non-client area, current tab
const QColor STRIP_FILL(255, 251, 233);
const QColor STRIP_FRAME(172, 168, 153);
const QColor EMPTY_FILL(138, 138, 138);
const QColor GLYPH_DISABLED(192, 192, 192);

// The buttons use 55 of these 60 pixels: 16 + 16 + 20 for the close button + 3 of margin. Tabs are
// kept out of this area and the buttons are clipped to it, so a wider button needs a larger value.
constexpr int BUTTON_AREA_WIDTH = 60;
constexpr int BUTTON_WIDTH = 16;
constexpr int TAB_TOP = 5;       // below the strip's top
constexpr int TAB_PADDING = 10;  // added to the name's width

// The tab font: 80 x 120 / (horizontal pixels per inch) tenths of a point, 10 points at 96.
QFont TabFont(const QWidget& widget) {
    QFont font = DialogFont();
    // The point size falls as the density rises (5 points at 192), so the text stays about 13
    // pixels high and fits the strip, whose height is fixed in pixels.
    font.setPointSizeF(80.0 * 120 / widget.logicalDpiX() / 10);
    return font;
}

// The pixel size of the button glyphs' font: 100 x 130 / (pixels per inch) tenths of a point.
int GlyphPixelSize(const QWidget& widget) {
    // With equal densities both ways they cancel out: 1300 / 72 gives 18 pixels.
    return qRound(100.0 * 130 / widget.logicalDpiX() / 10 * widget.logicalDpiY() / 72);
}

// The limit counts UTF-16 units: a name of 300 is cut to 255, or to 254 when unit 255 is the first
// half of a surrogate pair.
QString CutName(const QString& name) {
    if (name.size() <= TAB_NAME_LIMIT) return name;
    int length = TAB_NAME_LIMIT;
    if (name.at(length - 1).isHighSurrogate()) --length;  // never half a character
    return name.left(length);
}

// A one-pixel frame just inside the rectangle, as a frame brush draws it.
void FrameRect(QPainter& painter, const QRect& rect, const QColor& colour) {
    painter.save();
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// The glyphs of the buttons, centred in their rectangle; size is the glyph font's pixel size.
void DrawTriangle(QPainter& painter, const QRect& button, int size, bool pointsLeft,
                  const QColor& colour) {
    // For size 18 this is 842 / 100 = 8, made odd to 9; the width is then 5 columns, whose reach
    // of 0 to 4 rows gives lines of 1 to 9 pixels.
    int height = (size * 44 + 50) / 100 | 1;  // odd, so the tip is one pixel
    int width = (height + 1) / 2;
    int left = button.left() + (button.width() - width) / 2;
    int top = button.top() + (button.height() - height) / 2;
    painter.save();
    painter.setPen(colour);
    for (int column = 0; column < width; ++column) {
        int reach = pointsLeft ? column : width - 1 - column;  // rows above and below the tip
        int mid = top + height / 2;
        painter.drawLine(left + column, mid - reach, left + column, mid + reach);
    }
    painter.restore();
}

// Size 18 gives an extent of 7 rows. The falling stroke ends one column past the extent and the
// rising one a column before it, which keeps the cross symmetrical.
void DrawCross(QPainter& painter, const QRect& button, int size) {
    int extent = (size * 39 + 50) / 100;
    int left = button.left() + (button.width() - extent) / 2;
    int top = button.top() + (button.height() - extent) / 2;
    painter.save();
    painter.setPen(Qt::black);
    for (int i = 0; i < extent; ++i) {  // two pixels wide strokes
        int right = left + extent - 1;
        painter.drawLine(left + i, top + i, left + i + 1, top + i);
        painter.drawLine(right - i - 1, top + i, right - i, top + i);
    }
    painter.restore();
}

}  // namespace

CViewEx::CViewEx(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted here or by the page
}

// The pages must go here: as child widgets they would otherwise be deleted by QWidget's
// destructor, without the message DestroyPages sends first.
CViewEx::~CViewEx() {
    DestroyPages();
}

CViewEx::TabItem* CViewEx::Find(QWidget* window) const {
    // An entry whose window was destroyed elsewhere holds a null pointer, which a search for null
    // would match.
    if (!window) return nullptr;
    for (const auto& item : items) {
        if (item->window == window) return item.get();
    }
    return nullptr;
}

QString CViewEx::ItemName(QWidget* window) const {
    TabItem* item = Find(window);
    return item ? item->name : QString();
}

QRect CViewEx::ItemRect(QWidget* window) const {
    TabItem* item = Find(window);
    return item ? item->rect : QRect();
}

QRect CViewEx::ClientRect() const {
    // A container of 400 x 300 gives a page of 398 x 275 at (1, 24).
    return rect().adjusted(1, TAB_STRIP_HEIGHT, -1, -1);
}

// Doesn't hide the page shown before; callers do that first, because current is overwritten here.
void CViewEx::Show(QWidget* window) {
    current = window;
    window->setGeometry(ClientRect());
    window->show();
    window->setFocus();
    update();
}

// The container takes the window over and deletes it in RemoveItem or DestroyPages. An empty name
// that is passed in stays empty; only a missing one falls back to the title.
bool CViewEx::AddItem(QWidget* window, std::optional<QString> name) {
    if (!window) return false;
    QString text = CutName(name ? *name : window->windowTitle());
    window->setParent(this, Qt::Widget);  // a child page, whatever kind of window it was
    items.push_back(std::make_unique<TabItem>(TabItem{window, text, QRect()}));
    if (current) current->hide();
    Show(window);
    return true;
}

bool CViewEx::SelectItem(QWidget* window) {
    if (!Find(window)) return false;
    if (current && current != window) current->hide();
    Show(window);
    return true;
}

bool CViewEx::RemoveItem(QWidget* window) {
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const auto& item) { return item->window == window; });
    if (!window || found == items.end()) return false;
    size_t index = static_cast<size_t>(found - items.begin());
    // Out of the list first: a page that goes may report itself to its owner, which must not
    // meet it here any more.
    items.erase(found);
    delete window;  // the page's object goes with its window
    QWidget* next = nullptr;
    // After the erase the old index names the successor: removing B from A, B, C leaves C at 1,
    // while removing C leaves 2 == size, so B is taken. The size is read after the delete, which
    // may have run code of the page's owner.
    if (index < items.size()) {
        next = items[index]->window;
    } else if (!items.empty()) {
        next = items.back()->window;
    }
    if (!next) {
        current = nullptr;
        update();
        return true;
    }
    // If the deleted page was the visible one, its guarded pointer is already null and there is
    // nothing to hide.
    if (current && current != next) current->hide();
    Show(next);
    return true;
}

bool CViewEx::RenameItem(QWidget* window, const QString& name) {
    TabItem* item = Find(window);
    if (!item) return false;
    item->name = CutName(name);
    update();
    return true;
}

void CViewEx::DestroyPages() {
    // The message goes to all pages before the first one is deleted. A second call finds an empty
    // list and does nothing.
    for (const auto& item : items) {
        if (item->window) SendWindowMessage(item->window, WM_TASK_KEEPOPEN, 1, 0);
    }
    // A page that goes may report itself to its owner; the list is detached first, so that
    // nothing it calls meets a half-emptied list.
    std::vector<std::unique_ptr<TabItem>> pages = std::move(items);
    items.clear();
    current = nullptr;
    for (const auto& item : pages) delete item->window.data();
}

void CViewEx::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Hidden pages keep their old size until Show fits them.
    if (current) current->setGeometry(ClientRect());
}

void CViewEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (items.empty()) {
        PaintEmpty(painter);
        return;
    }
    PaintStrip(painter);
}

void CViewEx::PaintEmpty(QPainter& painter) {
    painter.setPen(FRAME_BACKGROUND);
    painter.setBrush(EMPTY_FILL);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CViewEx::PaintStrip(QPainter& painter) {
    clientInWindow = ClientRect();
    // The page's area is left out of the clip, so the background fill below can't paint over it.
    painter.setClipRegion(QRegion(rect()).subtracted(clientInWindow));
    painter.fillRect(rect(), FRAME_BACKGROUND);
    tabStrip = QRect(0, 0, width(), TAB_STRIP_HEIGHT);
    painter.fillRect(tabStrip, STRIP_FILL);
    FrameRect(painter, tabStrip, STRIP_FRAME);
    // One pixel outside the page: this is the margin that ClientRect leaves free.
    FrameRect(painter, clientInWindow.adjusted(-1, -1, 1, 1), STRIP_FRAME);

    painter.setFont(TabFont(*this));
    QFontMetrics metrics = painter.fontMetrics();
    QRect buttonArea(tabStrip.right() + 1 - BUTTON_AREA_WIDTH, tabStrip.top(), BUTTON_AREA_WIDTH,
                     tabStrip.height());
    painter.setClipRegion(QRegion(tabStrip).subtracted(buttonArea));
    // A growing offset moves the tabs left: offset 30 starts the first one at 10 - 30 = -20.
    int left = tabStrip.left() - scrollOffset + TAB_PADDING;
    for (const auto& item : items) {
        QRect tab(left, tabStrip.top() + TAB_TOP,
                  metrics.horizontalAdvance(item->name) + TAB_PADDING, tabStrip.height() - TAB_TOP);
        if (item->window == current) {
            painter.fillRect(tab, FRAME_BACKGROUND);
            FrameRect(painter, tab, STRIP_FRAME);
        } else {
            int x = tab.right() + 1;  // the first column past the tab
            painter.setPen(Qt::black);
            painter.drawLine(x, tab.top() + 1, x, tab.bottom() - 3);
        }
        // Kept for hit testing; until the first painting a tab's rectangle is empty and can't be
        // clicked.
        item->rect = tab;
        painter.setPen(Qt::black);
        painter.drawText(tab, Qt::AlignCenter | Qt::TextSingleLine, item->name);
        left = tab.right() + 1;
    }
    // At a width of 400 the button area starts at 340, so a last tab ending at 350 sets the flag.
    // Both flags enable the buttons and keep their timers running.
    moreOnRight = buttonArea.left() < items.back()->rect.right() + 1 ? 1 : 0;
    scrolled = scrollOffset > 0 ? 1 : 0;

    painter.setClipRect(buttonArea);
    PaintButtons(painter);
}

void CViewEx::PaintButtons(QPainter& painter) {
    int right = tabStrip.right() + 1;
    // At a width of 400 the close button covers columns 377 to 396, the right button 361 to 376
    // and the left one 345 to 360.
    closeButton = QRect(right - 23, tabStrip.top(), 20, tabStrip.height());
    rightButton =
        QRect(closeButton.left() - BUTTON_WIDTH, tabStrip.top(), BUTTON_WIDTH, tabStrip.height());
    leftButton =
        QRect(rightButton.left() - BUTTON_WIDTH, tabStrip.top(), BUTTON_WIDTH, tabStrip.height());
    int size = GlyphPixelSize(*this);
    DrawCross(painter, closeButton, size);
    // Each arrow shows the way the tabs move: the right button shrinks the offset, so it is live
    // only when something is scrolled off on the left.
    DrawTriangle(painter, rightButton, size, false, scrolled ? Qt::black : GLYPH_DISABLED);
    DrawTriangle(painter, leftButton, size, true, moreOnRight ? Qt::black : GLYPH_DISABLED);
}

void CViewEx::mousePressEvent(QMouseEvent* event) {
    QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || items.empty() || !tabStrip.contains(point)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (rightButton.contains(point) && scrolled) {
        timer1.start(SCROLL_PERIOD_MS, this);
        return;
    }
    if (leftButton.contains(point) && moreOnRight) {
        timer2.start(SCROLL_PERIOD_MS, this);
        return;
    }
    if (closeButton.contains(point) && current) {
        // The guarded pointer turns null if the page is destroyed while it closes; RemoveItem must
        // then not get the dead address.
        QPointer<QWidget> closing = current.data();
        closing->close();  // the page's own close handling runs first
        if (closing) RemoveItem(closing);
    }
    for (const auto& item : items) {
        if (item->window && item->window != current && item->rect.contains(point)) {
            if (current) current->hide();
            Show(item->window);
        }
    }
}

void CViewEx::mouseReleaseEvent(QMouseEvent* event) {
    QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (rightButton.contains(point) && scrolled) {
            timer1.stop();
        } else if (leftButton.contains(point) && moreOnRight) {
            timer2.stop();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CViewEx::timerEvent(QTimerEvent* event) {
    // The two timers differ only by id and direction. Each tick moves the tabs 10 pixels, until
    // the last painting has reported nothing more to reveal on that side.
    if (event->timerId() == timer1.timerId()) {
        scrollOffset -= SCROLL_STEP;
        update();
        if (!scrolled) timer1.stop();
    } else if (event->timerId() == timer2.timerId()) {
        scrollOffset += SCROLL_STEP;
        update();
        if (!moreOnRight) timer2.stop();
    } else {
        QWidget::timerEvent(event);
    }
}
