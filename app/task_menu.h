#pragma once
// The task menu (同步列表) reaches every stored task, however many there are. Qt lays a menu
// taller than the screen out in columns as wide as its widest item, so with many tasks and one
// long name the last columns lie beyond the screen's edge; this menu scrolls in one column
// instead, and an item whose name is wider than TaskItemTextWidth shows it shortened in the
// middle, the whole name in its tooltip.
//
//   MakeScrollingMenu(menu);
//   QAction* item = menu->addAction(QString());
//   SetTaskItemName(item, *menu, name);

class QAction;
class QFontMetrics;
class QMenu;
class QString;

// The menu scrolls (the style hint SH_Menu_Scrollable) and shows its items' tooltips.
void MakeScrollingMenu(QMenu* menu);

// The widest item text of a task in pixels: 24 ideographs of the menu's font.
int TaskItemTextWidth(const QFontMetrics& metrics);

// The item's text is the name, or the name shortened in the middle when it is wider than
// TaskItemTextWidth; the tooltip holds the whole name then (and nothing otherwise).
void SetTaskItemName(QAction* item, const QMenu& menu, const QString& name);
