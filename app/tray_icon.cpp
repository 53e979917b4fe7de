#include "app/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/app_texts.h"
#include "app/minimize_animation.h"

namespace {

struct MenuItem {
    int id;
    const char* text;
};

// Menu 147: the popup "TrayIcon" with its one item.
constexpr const char* TRAY_MENU_TITLE = "TrayIcon";
constexpr MenuItem TRAY_MENU_ITEMS[] = {{ID_SHOW_MAIN_WINDOW, "显示主窗口"}};

}  // namespace

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) {}

CTrayIcon::~CTrayIcon() {
    RemoveIcon();
}

bool CTrayIcon::InstallIcon(QWidget* owner, const QString& tip, const QIcon& icon, int iconId) {
    if (Installed() || !owner) return false;
    owner_ = owner;
    BuildMenu(iconId);
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setObjectName(QString::number(iconId));
    icon_->setToolTip(tip.left(MAX_TIP_LENGTH));
    icon_->setContextMenu(menu_.get());  // shown at the cursor on a right click
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) {
                    return;
                }
                QList<QAction*> items = menu_->actions();
                if (!items.isEmpty()) emit Command(items.front()->objectName().toInt());
            });
    icon_->show();
    return TrayAvailable();
}

void CTrayIcon::BuildMenu(int menuId) {
    menu_ = std::make_unique<QMenu>(QString::fromUtf8(TRAY_MENU_TITLE));
    menu_->setObjectName(QString::number(menuId));
    for (const MenuItem& item : TRAY_MENU_ITEMS) {
        QAction* action = menu_->addAction(QString::fromUtf8(item.text));
        action->setObjectName(QString::number(item.id));
        connect(action, &QAction::triggered, this, [this, id = item.id] { emit Command(id); });
    }
    QAction* first = menu_->actions().front();
    menu_->setDefaultAction(first);
    QFont bold = first->font();
    bold.setBold(true);
    first->setFont(bold);  // bold in every style, not only where the style marks the default
}

void CTrayIcon::RemoveIcon() {
    if (icon_) {
        icon_->hide();
        icon_.reset();
    }
    menu_.reset();
    owner_ = nullptr;
}

bool CTrayIcon::TrayAvailable() const {
    return Installed() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTrayIcon::GetTrayIconRect(QRect& rect) const {
    if (!TrayAvailable()) return false;
    QRect where = icon_->geometry();  // empty where the tray keeps it to itself
    if (where.isEmpty()) return false;
    rect = where;
    return true;
}

void CTrayIcon::MinimizeToTray() {
    if (!owner_) return;
    QRect to;
    if (!GetTrayIconRect(to)) {
        HideOwner();
        return;
    }
    bool minimized = owner_->isMinimized();
    auto* animation = new CMinimizeAnimation(owner_->frameGeometry(), to);
    connect(animation, &CMinimizeAnimation::Finished, this, [this, minimized] {
        // A window restored while the rectangle moved stays.
        if (owner_ && (!minimized || owner_->isMinimized())) HideOwner();
    });
    animation->Start();
}

void CTrayIcon::HideOwner() {
    if (!owner_) return;
    // Hidden as it is, still minimised: Qt's X layer maps a window whose minimised state is
    // cleared, hidden or not, which would leave a mapped, never-painted copy of it on the screen
    // and in the taskbar. Whoever shows the window again clears that state just before.
    owner_->hide();
}
