// Hiding and showing the window: tray icon, minimise and the Alt+H hotkey.
//
// There is no separate application window under Qt: the main window itself
// stands for the program on the taskbar, so hiding it takes the taskbar button
// away too, and the steps that hide or show "both windows" act on it alone.
//
// The tray's debug log (kelvora.tray) tells every new tooltip, every click on
// the icon and its menu's coming and going; the rest is one line at most per
// run.

#include "app/tray/VisibilityController.h"

#include "platform/interfaces/GlobalHotKey.h"
#include "platform/interfaces/LogAreas.h"
#include "app/tray/TrayIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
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
constexpr int kDefaultTrayWaitMs = 30000;
// A tray that comes late is told only to the icon itself: whether one shows
// it is asked again this often.
constexpr int kTrayPollMs = 200;
// A hidden window's tray is asked after less often: the watch runs for as
// long as the window stays hidden, weeks maybe.
constexpr int kTrayWatchMs = 500;
// A tray that went away while the window was hidden and is back within this
// time keeps the window hidden: a panel that restarts (xfce4-panel -r, a
// tray host started again, Plasma's host registering anew with the watcher
// that stayed) is back within a second or two. One that stays away longer
// is taken for gone, and the window is shown: its icon was the only way back
// but for Alt+H, which the user may not know.
constexpr int kTrayReturnMs = 3000;

const char *ActivationName(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        return "context";
    case QSystemTrayIcon::DoubleClick:
        return "double click";
    case QSystemTrayIcon::Trigger:
        return "trigger";
    case QSystemTrayIcon::MiddleClick:
        return "middle click";
    default:
        return "unknown";
    }
}

} // namespace

int TrayWaitMsFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KELVORA_TRAY_WAIT_MS", &ok);
    return ok && ms >= 0 ? ms : kDefaultTrayWaitMs;
}

TVisibilityController::TVisibilityController(QWidget &window, IGlobalHotKey &hotKey, int trayWaitMs,
                                             const QDBusConnection &bus)
    : QObject(&window)
    , FWindow(window)
    , FHotKey(hotKey)
    , FTrayWaitMs(trayWaitMs)
{
    setObjectName(QStringLiteral("VisibilityController"));
    FOnWayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    FWindow.installEventFilter(this);
    InitIconResource();
    const QIcon icon(QStringLiteral(":/icon/kelvora.png"));
    FProgramIcon = icon;
    FWindow.setWindowIcon(icon);
    FTrayBaseIcon = icon;
    CreateTrayMenu();
    FTrayIcon = new TTrayIcon(icon, *TrayMenu, bus, &FWindow);
    connect(FTrayIcon, &TTrayIcon::Activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { TrayIconActivated(reason); });
    FTrayIcon->Show();

    FTrayWait = new QTimer(this);
    FTrayWait->setObjectName(QStringLiteral("TrayWait"));
    FTrayWait->setInterval(kTrayPollMs);
    connect(FTrayWait, &QTimer::timeout, this, &TVisibilityController::TrayWaitTimer);

    // Qt tells the XEmbed tray's coming and going to its own icon only, so
    // whether a tray shows the icon is asked, for both kinds alike.
    FLateTray = new QTimer(this);
    FLateTray->setObjectName(QStringLiteral("LateTray"));
    FLateTray->setInterval(kTrayWatchMs);
    connect(FLateTray, &QTimer::timeout, this, [this] {
        if (!TrayShown())
            return;
        FLateTray->stop();
        qCDebug(lcTray, "a tray came after the wait: the window stays shown");
        emit TrayCameAfterWait();
    });
    FTrayWatch = new QTimer(this);
    FTrayWatch->setObjectName(QStringLiteral("TrayWatch"));
    FTrayWatch->setInterval(kTrayWatchMs);
    connect(FTrayWatch, &QTimer::timeout, this, &TVisibilityController::TrayWatchTimer);
}

// Some tray hosts (the StatusNotifierItem ones of Wayland desktops) never
// report a click on the icon, only open its menu: the menu does all a click
// does, and ends the program too.
void TVisibilityController::CreateTrayMenu()
{
    TrayMenu = new QMenu(&FWindow);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    TrayMenu->setAccessibleName(QStringLiteral("Kelvora"));
    TrayMenu->setAccessibleDescription(QStringLiteral("Меню значка в области уведомлений"));
    QAction *showHide = TrayMenu->addAction(QStringLiteral("Показать/скрыть окно"));
    showHide->setObjectName(QStringLiteral("TrayShowHide"));
    connect(showHide, &QAction::triggered, this, [this] { TrayIconClick(); });
    QAction *exit = TrayMenu->addAction(QStringLiteral("Выход"));
    exit->setObjectName(QStringLiteral("TrayExit"));
    connect(exit, &QAction::triggered, this, &TVisibilityController::ExitChosen);
    // Whether a click reached the icon and whether its menu came are what
    // tell a lost click from a menu that would not open.
    connect(TrayMenu, &QMenu::aboutToShow, this, [] { qCDebug(lcTray, "menu shown"); });
    connect(TrayMenu, &QMenu::aboutToHide, this, [] { qCDebug(lcTray, "menu hidden"); });
}

bool TVisibilityController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &FWindow && FOnWayland) {
        if (event->type() == QEvent::Show && FWindow.windowHandle()) {
            // A minimise reaches the window only as a passing state of its
            // native window, which Qt takes back at once.
            connect(FWindow.windowHandle(), &QWindow::windowStateChanged, this,
                    &TVisibilityController::NativeWindowStateChanged, Qt::UniqueConnection);
        } else if (event->type() == QEvent::WindowActivate) {
            // The compositor gave the window back (a taskbar click).
            FMinimizedByCompositor = false;
            FActivatedOnce = true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TVisibilityController::NativeWindowStateChanged(Qt::WindowState state)
{
    if (state != Qt::WindowMinimized)
        return;
    FMinimizedByCompositor = true;
    // Out of the native window's state change, which is still going on.
    QMetaObject::invokeMethod(this, &TVisibilityController::CompositorMinimized, Qt::QueuedConnection);
}

// A minimise on Wayland hides the window to the tray as elsewhere; without a
// tray it stays minimised, until one of the steps that show it maps it anew.
void TVisibilityController::CompositorMinimized()
{
    // A step that showed the window came first and mapped it anew.
    if (!FMinimizedByCompositor)
        return;
    qCDebug(lcTray, "window minimised by the compositor");
    HideSteps();
}

void TVisibilityController::SetToolTip(const QString &text)
{
    if (FTrayIcon->ToolTip() == text)
        return;
    FTrayIcon->SetToolTip(text);
    qCDebug(lcTray, "tooltip: %s", qUtf8Printable(QString(text).replace(QLatin1Char('\n'), QLatin1String(" | "))));
}

void TVisibilityController::SetTrayMark(TTrayMark mark)
{
    if (mark == FTrayMark)
        return;
    FTrayMark = mark;
    FTrayIcon->SetIcon(MarkedTrayIcon(FTrayBaseIcon, mark));
    qCDebug(lcTray, "caps mark: %d", static_cast<int>(mark));
}

bool TVisibilityController::ShowTrayMessage(const QString &title, const QString &text, bool critical)
{
    return FTrayIcon->ShowMessage(title, text, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning);
}

// The caps' mark stays on whatever picture the icon shows.
void TVisibilityController::SetTrayIcon(const QIcon &icon)
{
    FTrayBaseIcon = icon;
    FTrayIcon->SetIcon(MarkedTrayIcon(FTrayBaseIcon, FTrayMark));
}

void TVisibilityController::HiddenStart()
{
    if (TrayShown()) {
        HideSteps();
        return;
    }
    FTrayWaitStarted.start();
    FTrayWait->start();
}

void TVisibilityController::CancelHiddenStart()
{
    FTrayWait->stop();
}

void TVisibilityController::ForgetLateTray()
{
    FLateTray->stop();
}

bool TVisibilityController::WaitingForTray() const
{
    return FTrayWait->isActive();
}

void TVisibilityController::TrayWaitTimer()
{
    if (TrayShown()) {
        FTrayWait->stop();
        HideSteps();
    } else if (FTrayWaitStarted.elapsed() >= FTrayWaitMs) {
        FTrayWait->stop();
        qCInfo(lcTray, "no system tray after %d s: the window stays shown", (FTrayWaitMs + 999) / 1000);
        FLateTray->start();
        emit NoTrayForHiddenStart();
    }
}

void TVisibilityController::TrayWatchTimer()
{
    if (TrayShown()) {
        if (FTrayLost.isValid())
            qCDebug(lcTray, "the tray is back after %lld ms: the window stays hidden",
                    static_cast<long long>(FTrayLost.elapsed()));
        FTrayLost.invalidate();
        return;
    }
    if (!FTrayLost.isValid()) {
        qCDebug(lcTray, "the tray went away while the window was hidden");
        FTrayLost.start();
        return;
    }
    if (FTrayLost.elapsed() < kTrayReturnMs)
        return;
    qCInfo(lcTray, "the tray went away and did not come back within %d s: the window is shown again",
           kTrayReturnMs / 1000);
    ShowSteps();
}

void TVisibilityController::TrayIconActivated(int reason)
{
    qCDebug(lcTray, "icon activated: %s", ActivationName(reason));
    // Every click counts, also the second one of a quick pair, which Qt
    // reports as a double click: the icon has no double-click action.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        TrayIconClick();
}

void TVisibilityController::RegisterHotKey()
{
    FHotKey.SetActivated([this](int id) { WMHotKey(id); });
    // Another program holding Alt+H, or no X11 display, only means that the
    // hotkey never comes.
    FHotKey.Register(kHotKeyId, MOD_ALT, kVirtualKeyH);
}

void TVisibilityController::UnregisterHotKey()
{
    FHotKey.Unregister(kHotKeyId);
    FHotKey.SetActivated({});
}

bool TVisibilityController::TrayShown() const
{
    return FTrayIcon && FTrayIcon->Shown();
}

void TVisibilityController::WatchTrayOn(QTimer *tick)
{
    const bool watching = FTrayWatch->isActive() || FTrayWatching;
    StopTrayWatch();
    FTrayWatchTick = tick;
    if (watching)
        StartTrayWatch();
}

void TVisibilityController::StartTrayWatch()
{
    StopTrayWatch();
    if (FTrayWatchTick)
        FTrayWatching = connect(FTrayWatchTick, &QTimer::timeout, this, &TVisibilityController::TrayWatchTimer);
    else
        FTrayWatch->start();
}

void TVisibilityController::StopTrayWatch()
{
    FTrayWatch->stop();
    if (FTrayWatching)
        disconnect(FTrayWatching);
    FTrayWatching = {};
}

void TVisibilityController::HideSteps()
{
    // Without an icon in a tray there would be no way back to a hidden
    // window: then the window stays where the user can reach it.
    if (!TrayShown())
        return;
    FWindow.hide();
    FHidden = true;
    // Hidden, it will be mapped anew anyway.
    FMinimizedByCompositor = false;
    FTrayLost.invalidate();
    StartTrayWatch();
}

void TVisibilityController::ShowSteps()
{
    // Wayland has no "unminimise": a window the compositor keeps minimised
    // comes back only as a new mapping.
    if (FMinimizedByCompositor) {
        FMinimizedByCompositor = false;
        FWindow.hide();
    }
    FWindow.show();
    FWindow.raise();
    FWindow.activateWindow();
    FHidden = false;
    StopTrayWatch();
    ApplicationRestore();
}

// Wayland tells a program neither where its window is nor whether anybody
// sees it: sway's scratchpad (its minimise) and a workspace the user has
// left keep the window mapped and shown for Qt, and the compositor only takes
// the focus away. An activation does not fetch it from there either (sway
// ignores one for a window in its scratchpad, and marks one elsewhere
// urgent), while a new mapping is a new window, which the compositor puts
// before the user. A window that has the focus is in sight.
bool TVisibilityController::MayBeOutOfSight() const
{
    return FOnWayland && !FHidden && FWindow.isVisible()
        && QGuiApplication::applicationState() != Qt::ApplicationActive;
}

void TVisibilityController::MapAnew()
{
    qCDebug(lcTray, "window mapped anew: the compositor may keep it out of sight");
    FWindow.hide();
    ShowSteps();
}

void TVisibilityController::BringBack()
{
    if (MayBeOutOfSight())
        MapAnew();
    else
        ShowSteps();
}

// The application object's restore: only after a minimise, and only once.
void TVisibilityController::ApplicationRestore()
{
    if (!FAppMinimized)
        return;
    FAppMinimized = false;
    FWindow.setWindowState(FWindow.windowState() & ~Qt::WindowMinimized);
    FWindow.activateWindow();
    ShowSteps();
}

bool TVisibilityController::IsIconic() const
{
    return FWindow.isVisible() && (FWindow.isMinimized() || FMinimizedByCompositor);
}

void TVisibilityController::TrayIconClick()
{
    // A minimised window is brought back, not hidden: the user who clicks
    // does not see it.
    if (FHidden || FMinimizedByCompositor)
        ShowSteps();
    // Only a compositor that gives the window the focus tells by taking it
    // away that the window may be out of sight; one that never did (a
    // session without a keyboard) tells nothing, and the window is hidden.
    else if (FActivatedOnce && MayBeOutOfSight())
        MapAnew();
    else
        HideSteps();
}

void TVisibilityController::WMHotKey(int id)
{
    if (id != kHotKeyId)
        return;
    if (IsIconic() && FMinimizedByCompositor) {
        ShowSteps();
        return;
    }
    if (IsIconic())
        ApplicationRestore();
    FWindow.raise();
    if (FHidden)
        ShowSteps();
    else
        HideSteps();
}

void TVisibilityController::WindowStateChanged(const QWindowStateChangeEvent &event)
{
    const bool wasMinimized = event.oldState() & Qt::WindowMinimized;
    if (!wasMinimized && FWindow.isMinimized()) {
        FAppMinimized = true;
        HideSteps();
    } else if (wasMinimized && !FWindow.isMinimized() && FAppMinimized) {
        // A window hidden to the tray is no more minimised once it is
        // withdrawn: xfwm4 sets its WM_STATE to Withdrawn after the hiding,
        // which Qt reports as the end of the minimise. Nothing can restore
        // a window that is not mapped; the minimise mark stays for the step
        // that shows it.
        if (FHidden)
            return;
        // Restored by the window manager (a taskbar click on a window that
        // stayed minimised for want of a tray).
        FAppMinimized = false;
        ShowSteps();
    }
}

} // namespace kelvora
