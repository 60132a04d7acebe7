#pragma once
// The program's tray icon as a StatusNotifierItem on the session bus, the
// tray of KDE Plasma and of GNOME with the AppIndicator extension, with its
// menu as com.canonical.dbusmenu.
//
// The item registers with the panel's watcher (org.kde.StatusNotifierWatcher)
// whenever one appears: at start if one is there, when a panel starts after
// the program, and again when it restarts. Qt's own tray icon decides once,
// at its first look, whether such a panel exists, and never registers when
// the panel comes later.

#include "platform/desktop/tray/DBusTrayTypes.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QDBusServiceWatcher;

namespace kelvora {

class TDBusMenu;
class TStatusNotifierItemObject;

class TStatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // menuActions: the entries of the item's menu, which must outlive it.
    // bus: the session bus in the program. Nothing is shown before Start.
    TStatusNotifierItem(const QString &id, const QList<QAction *> &menuActions, const QDBusConnection &bus,
                        QObject *parent = nullptr);
    ~TStatusNotifierItem() override;

    // Puts the item on the bus and registers it with a watcher, now or as
    // soon as one appears.
    void Start();
    void SetIcon(const QIcon &icon);
    void SetToolTip(const QString &title, const QString &text);
    // A watcher took the item and a panel shows it.
    bool Shown() const { return FRegistered && FHostRegistered; }

    // A panel is there to show an item: its watcher runs and a host has
    // registered with it. Asked directly of the bus, without waiting long.
    static bool HostPresent(const QDBusConnection &bus);

signals:
    void ShownChanged(bool shown);
    // A left click on the icon.
    void Activated();
    // A middle click.
    void SecondaryActivated();
    // A panel that draws no menu itself asks for one at this point.
    void ContextMenuRequested(const QPoint &at);

private slots:
    // The watcher tells of hosts coming and going.
    void AskHostRegistered();

private:
    friend class TStatusNotifierItemObject;
    void RegisterWithWatcher();
    void SetState(bool registered, bool hostRegistered);

    QDBusConnection FBus;
    QString FServiceName;
    TStatusNotifierItemObject *FObject = nullptr;
    TDBusMenu *FMenu = nullptr;
    QDBusServiceWatcher *FWatcher = nullptr;
    bool FStarted = false;
    bool FRegistered = false;
    bool FHostRegistered = false;
};

} // namespace kelvora
