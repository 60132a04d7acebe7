#include "app/tray/TrayIcon.h"

#include "platform/interfaces/LogAreas.h"
#include "platform/desktop/tray/StatusNotifierItem.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>

namespace kelvora {

TTrayIcon::TTrayIcon(const QIcon &icon, QMenu &menu, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , FMenu(menu)
    , FBus(bus)
    , FIcon(icon)
    , FToolTip(QStringLiteral("Kelvora"))
    , FOnWayland(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
{
    setObjectName(QStringLiteral("TrayIcon"));
    FItem = new TStatusNotifierItem(QStringLiteral("Kelvora"), menu.actions(), bus, this);
    FItem->SetIcon(icon);
    FItem->SetToolTip(FToolTip, QString());
    connect(FItem, &TStatusNotifierItem::ShownChanged, this, &TTrayIcon::FollowItem);
    connect(FItem, &TStatusNotifierItem::Activated, this, [this] { emit Activated(QSystemTrayIcon::Trigger); });
    connect(FItem, &TStatusNotifierItem::SecondaryActivated, this,
            [this] { emit Activated(QSystemTrayIcon::MiddleClick); });
    connect(FItem, &TStatusNotifierItem::ContextMenuRequested, this, [this](const QPoint &at) {
        emit Activated(QSystemTrayIcon::Context);
        FMenu.popup(at);
    });
}

void TTrayIcon::MakeSystemTrayIcon()
{
    FSystemTrayIcon = new QSystemTrayIcon(FIcon, this);
    FSystemTrayIcon->setObjectName(QStringLiteral("MyTrayIcon"));
    FSystemTrayIcon->setToolTip(FToolTip);
    FSystemTrayIcon->setContextMenu(&FMenu);
    connect(FSystemTrayIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
    // The platform's native interface is a QObject whose class is not in
    // the public headers; its signal is found by name, as Qt's own X11
    // tray icon finds it.
    if (QObject *native = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
        native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
        FTrayChangesTold = connect(native, SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(TrayWindowChanged()));
}

void TTrayIcon::TrayWindowChanged()
{
    FTrayAvailable.reset();
}

bool TTrayIcon::TrayAvailable() const
{
    if (!FTrayChangesTold)
        return QSystemTrayIcon::isSystemTrayAvailable();
    if (!FTrayAvailable)
        FTrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    return *FTrayAvailable;
}

void TTrayIcon::Show()
{
    FShowing = true;
    FItem->Start();
    FollowItem();
}

void TTrayIcon::FollowItem()
{
    if (!FShowing)
        return;
    if (FItem->Shown()) {
        if (FSystemTrayIcon)
            FSystemTrayIcon->hide();
        return;
    }
    // No panel shows the item (yet): the XEmbed tray, if any, takes the
    // icon. Qt's icon is made only while no panel is there, so that its one
    // look finds none; with a panel there the item's registration is on its
    // way.
    if (!FSystemTrayIcon) {
        // An XEmbed tray embeds X11 windows: under Wayland there is none to
        // take Qt's icon, which would only warn that it finds no tray window.
        if (FOnWayland || TStatusNotifierItem::HostPresent(FBus))
            return;
        MakeSystemTrayIcon();
    }
    FSystemTrayIcon->show();
}

bool TTrayIcon::Shown() const
{
    if (FItem->Shown())
        return true;
    return FSystemTrayIcon && FSystemTrayIcon->isVisible() && TrayAvailable();
}

void TTrayIcon::SetToolTip(const QString &text)
{
    FToolTip = text;
    // The whole tooltip is the item's tooltip title: LXQt's panel shows the
    // title alone, Xfce's and Plasma's the title over the text, so a title
    // of the program's name with the figures as the text would lose them
    // in LXQt, and the figures in both would show them twice elsewhere.
    FItem->SetToolTip(text, QString());
    if (FSystemTrayIcon)
        FSystemTrayIcon->setToolTip(text);
}

void TTrayIcon::SetIcon(const QIcon &icon)
{
    FIcon = icon;
    FItem->SetIcon(icon);
    if (FSystemTrayIcon)
        FSystemTrayIcon->setIcon(icon);
}

bool TTrayIcon::ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    // Qt's icon counts as shown once asked to be, tray or no tray.
    if (FItem->Shown() || !FSystemTrayIcon || !FSystemTrayIcon->isVisible() || !TrayAvailable()
        || !QSystemTrayIcon::supportsMessages())
        return false;
    FSystemTrayIcon->showMessage(title, text, icon);
    return true;
}

} // namespace kelvora
