#pragma once
// The program's icon in the notification area (the tray) while the main frame lives. A click
// or double-click on it asks the frame to show itself; a right click opens the icon's menu,
// whose first item "显示主窗口" is the default (bold). Minimising sends the frame "into" the
// icon: a rectangle moves from the window to the icon, and the window hides.
//
// A tray host may come later or be restarted (the panel of a desktop starting after the
// program, a crashed panel): the icon appears in whichever host runs. Without any, there is
// nothing to restore a hidden window from, so the frame then iconifies as usual
// (TrayAvailable).
//
//   CTrayIcon tray;
//   tray.InstallIcon(frame, "Twinfold(Mirrorkeep)", icon, IDR_TRAYICON);
//   QObject::connect(&tray, &CTrayIcon::Command, frame, [&](int id) { ... });  // 32783
//   if (tray.TrayAvailable()) tray.MinimizeToTray();

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

enum : int { IDR_TRAYICON = 147 };  // the icon's id, also that of its menu
inline constexpr const char* TRAY_TIP = "Twinfold(Mirrorkeep)";

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_TIP_LENGTH = 127;

    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;  // removes the icon

    // Shows the icon with the tooltip (at most 127 characters) for the owner window, with the
    // menu of that id. False when it is installed already or there is no owner, and when no
    // tray host shows it now (it appears as soon as one runs).
    bool InstallIcon(QWidget* owner, const QString& tip, const QIcon& icon, int iconId);
    void RemoveIcon();
    bool Installed() const { return icon_ != nullptr; }

    // A tray host shows the icon now, so a hidden window can be restored from it.
    bool TrayAvailable() const;
    // The icon's rectangle on the screen; false when the tray does not tell it.
    bool GetTrayIconRect(QRect& rect) const;
    // The rectangle moves from the owner window to the icon (when the tray tells where it
    // is), then the owner hides, unless it was restored meanwhile. A minimised owner stays
    // minimised while hidden; the owner clears that state when it shows itself again.
    void MinimizeToTray();

    QSystemTrayIcon* Icon() const { return icon_.get(); }
    QMenu* Menu() const { return menu_.get(); }

signals:
    // A command for the owner: the chosen menu item, or the menu's first item for a click or
    // double-click on the icon.
    void Command(int id);

private:
    void BuildMenu(int menuId);
    void HideOwner();

    QPointer<QWidget> owner_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};
