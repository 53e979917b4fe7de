#pragma once
// The tabbed container of the task panels: one page visible at a time under a 24-pixel strip
// that the container paints itself, with one tab per page, two buttons that scroll the tabs
// sideways (held down: 10 pixels every 100 ms) and a close button for the visible page.
//
//   CViewEx view;
//   view.AddItem(panel, "Backup");   // shown, in front
//   view.RenameItem(panel, "Photos");
//   view.RemoveItem(panel);          // destroyed; a neighbour is shown
//
// Geometry is in the container's own coordinates ("window coordinates"): the strip is the top
// 24 rows, the pages fill the rest but one pixel on the left, right and bottom. Flags and tab
// rectangles are those of the last painting, as the mouse handlers see them.

#include <QBasicTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

constexpr int TAB_STRIP_HEIGHT = 24;
constexpr int TAB_NAME_LIMIT = 255;  // characters of a tab's name
constexpr int SCROLL_STEP = 10;      // pixels per timer tick
constexpr int SCROLL_PERIOD_MS = 100;

class CViewEx : public QWidget {
    Q_OBJECT
public:
    explicit CViewEx(QWidget* parent = nullptr);
    ~CViewEx() override;

    // Makes the window a page (its name, or without one its window title) and shows it.
    bool AddItem(QWidget* window, std::optional<QString> name = std::nullopt);
    // False when the window is not a page.
    bool SelectItem(QWidget* window);
    // Destroys the page's window and shows a neighbour (the next one, else the last).
    bool RemoveItem(QWidget* window);
    bool RenameItem(QWidget* window, const QString& name);

    // What the container's destruction does, callable earlier by its owner (and idempotent):
    // WM_TASK_KEEPOPEN with 1 to every page in list order, then every page destroyed.
    void DestroyPages();

    QWidget* Current() const { return current; }
    int ItemCount() const { return static_cast<int>(items.size()); }
    QString ItemName(QWidget* window) const;
    QRect ItemRect(QWidget* window) const;
    QRect ClientRect() const;  // where the visible page goes
    QRect LeftButton() const { return leftButton; }
    QRect RightButton() const { return rightButton; }
    QRect CloseButton() const { return closeButton; }
    int ScrollOffset() const { return scrollOffset; }
    bool MoreOnRight() const { return moreOnRight != 0; }
    bool Scrolled() const { return scrolled != 0; }
    bool IsScrolling() const { return timer1.isActive() || timer2.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct TabItem {
        QPointer<QWidget> window;
        QString name;  // at most TAB_NAME_LIMIT characters
        QRect rect;    // as last painted
    };

    TabItem* Find(QWidget* window) const;
    void Show(QWidget* window);  // current := window, shown, focused, sized; strip redrawn
    void PaintEmpty(QPainter& painter);
    void PaintStrip(QPainter& painter);
    void PaintButtons(QPainter& painter);

    QRect tabStrip;
    QRect clientInWindow;
    std::vector<std::unique_ptr<TabItem>> items;
    QPointer<QWidget> current;
    QRect leftButton{0, 0, 20, 20};
    QRect rightButton{0, 0, 20, 20};
    QRect closeButton{0, 0, 20, 20};
    int32_t moreOnRight = 0;
    int32_t scrolled = 0;
    int32_t scrollOffset = 0;
    QBasicTimer timer1;  // scrolls right-button-wise: the offset shrinks
    QBasicTimer timer2;  // scrolls left-button-wise: the offset grows
};
