#include "app/task_menu.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QProxyStyle>

namespace {

constexpr int TASK_ITEM_IDEOGRAPHS = 24;
constexpr char16_t WIDE_CHARACTER = u'中';

// The menu's own style: the application's, scrolling.
class ScrollingMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void MakeScrollingMenu(QMenu* menu) {
    auto* style = new ScrollingMenuStyle;
    style->setParent(menu);  // a widget does not own its style
    menu->setStyle(style);
    menu->setToolTipsVisible(true);
}

int TaskItemTextWidth(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QString(TASK_ITEM_IDEOGRAPHS, QChar(WIDE_CHARACTER)));
}

void SetTaskItemName(QAction* item, const QMenu& menu, const QString& name) {
    const QFontMetrics metrics(menu.font());
    // Shortened in the middle: names of one family of tasks often differ only at their end.
    const QString text = metrics.elidedText(name, Qt::ElideMiddle, TaskItemTextWidth(metrics));
    item->setText(text);
    item->setToolTip(text == name ? QString() : name);
}
