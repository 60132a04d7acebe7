// Hiding and showing the window: tray icon, minimise and the Alt+H hotkey.
//
// There is no separate application window under Qt: the main window itself
// stands for the program on the taskbar, so hiding it takes the taskbar button
// away too, and the steps that hide or show "both windows" act on it alone.

#include "TraficMonitor.h"
#include "GlobalHotKey.h"

#include <QEvent>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

// Resources of a static library are registered by name, outside any namespace.
static void InitIconResource()
{
    Q_INIT_RESOURCE(icon);
}

namespace kelvora {

namespace {

constexpr int kHotKeyId = 1;
constexpr unsigned kVirtualKeyH = 0x48;

} // namespace

void TTraficMonitor::CreateTrayIcon()
{
    InitIconResource();
    const QIcon icon(QStringLiteral(":/icon/kelvora.png"));
    setWindowIcon(icon);
    MyTrayIcon = new QSystemTrayIcon(icon, this);
    MyTrayIcon->setObjectName(QStringLiteral("MyTrayIcon"));
    MyTrayIcon->setToolTip(QStringLiteral("Kelvora"));
    connect(MyTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { MyTrayIconActivated(reason); });
    MyTrayIcon->show();
}

void TTraficMonitor::MyTrayIconActivated(int reason)
{
    // Every click counts, also the second one of a quick pair, which Qt
    // reports as a double click: the icon has no double-click action.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        MyTrayIconClick();
}

void TTraficMonitor::RegisterHotKey()
{
    if (!FServices.HotKey)
        return;
    FServices.HotKey->SetActivated([this](int id) { WMHotKey(id); });
    // Another program holding Alt+H only means that the hotkey never comes.
    FServices.HotKey->Register(kHotKeyId, MOD_ALT, kVirtualKeyH);
}

void TTraficMonitor::UnregisterHotKey()
{
    if (FServices.HotKey) {
        FServices.HotKey->Unregister(kHotKeyId);
        FServices.HotKey->SetActivated({});
    }
}

bool TTraficMonitor::TrayShown() const
{
    return MyTrayIcon && MyTrayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTraficMonitor::HideSteps()
{
    // Without an icon in a tray there would be no way back to a hidden
    // window: then the window stays where the user can reach it.
    if (!TrayShown())
        return;
    hide();
    FHidden = true;
}

void TTraficMonitor::ShowSteps()
{
    show();
    raise();
    activateWindow();
    FHidden = false;
    ApplicationRestore();
}

// The application object's restore: only after a minimise, and only once.
void TTraficMonitor::ApplicationRestore()
{
    if (!FAppMinimized)
        return;
    FAppMinimized = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    activateWindow();
    ApplicationEvents1Restore();
}

bool TTraficMonitor::IsIconic() const
{
    return isVisible() && isMinimized();
}

void TTraficMonitor::ApplicationEvents1Minimize()
{
    HideSteps();
}

void TTraficMonitor::ApplicationEvents1Restore()
{
    ShowSteps();
}

void TTraficMonitor::MyTrayIconClick()
{
    if (FHidden)
        ShowSteps();
    else
        HideSteps();
}

void TTraficMonitor::WMHotKey(int id)
{
    if (id != kHotKeyId)
        return;
    if (IsIconic())
        ApplicationRestore();
    raise();
    if (FHidden)
        ShowSteps();
    else
        HideSteps();
}

void TTraficMonitor::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool wasMinimized = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
    if (!wasMinimized && isMinimized()) {
        FAppMinimized = true;
        ApplicationEvents1Minimize();
    } else if (wasMinimized && !isMinimized() && FAppMinimized) {
        // Restored by the window manager (a taskbar click on a window that
        // stayed minimised for want of a tray).
        FAppMinimized = false;
        ApplicationEvents1Restore();
    }
}

} // namespace kelvora
