#pragma once
// The program's icon in whichever tray the desktop has: a StatusNotifierItem
// on the session bus (KDE Plasma, GNOME with the AppIndicator extension),
// or else Qt's own icon, which an XEmbed tray (_NET_SYSTEM_TRAY_S<screen>)
// embeds.
//
// Qt's own icon looks once, when it is made, for a StatusNotifierItem host
// and keeps the answer for the whole run: one made before the panel starts
// would never show there. So the D-Bus item is the program's own and follows
// the panel's watcher as it comes, goes and comes back; Qt's icon is made
// only while no such panel is there, so that its one look finds none and it
// takes the XEmbed tray, whose coming and going Qt follows itself (on X11
// only: under Wayland the D-Bus item is the only icon). While a
// StatusNotifierItem panel shows the item, Qt's icon is hidden: a desktop
// that bridges XEmbed icons into its panel would show two.

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <optional>

class QMenu;

namespace kelvora {

class TStatusNotifierItem;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // bus: the session bus, where the StatusNotifierItem goes.
    TTrayIcon(const QIcon &icon, QMenu &menu, const QDBusConnection &bus, QObject *parent);

    // Puts the icon up, in whichever tray there is, now or when one comes.
    void Show();
    // A tray shows the icon now.
    bool Shown() const;
    void SetToolTip(const QString &text);
    QString ToolTip() const { return FToolTip; }
    void SetIcon(const QIcon &icon);
    QIcon Icon() const { return FIcon; }
    // A balloon over the icon, where the XEmbed tray shows one; false where
    // there is none to show it (a StatusNotifierItem panel's notices go
    // through the desktop's notification server instead).
    bool ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon);

signals:
    // A click on the icon, in Qt's terms whichever tray reported it.
    void Activated(QSystemTrayIcon::ActivationReason reason);

private slots:
    void TrayWindowChanged();

private:
    void FollowItem();
    void MakeSystemTrayIcon();
    bool TrayAvailable() const;

    QMenu &FMenu;
    QDBusConnection FBus;
    QIcon FIcon;
    QString FToolTip;
    bool FShowing = false;
    bool FOnWayland = false; // no XEmbed tray can be there
    TStatusNotifierItem *FItem = nullptr;
    QSystemTrayIcon *FSystemTrayIcon = nullptr; // made while no StatusNotifierItem panel is there
    // Whether an XEmbed tray is there, asked once and kept until the
    // platform tells that the tray's window changed, where it does (X11):
    // the tray watch asks on every tick while the window is hidden.
    bool FTrayChangesTold = false;
    mutable std::optional<bool> FTrayAvailable;
};

} // namespace kelvora
