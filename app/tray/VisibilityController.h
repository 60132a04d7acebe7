#pragma once
// Hiding and showing the main window: the tray icon, the minimise and the
// global hotkey Alt+H, and whether the program has hidden its window.

#include "app/tray/TrayIconMark.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QString>
#include <Qt>

class QDBusConnection;
class QMenu;
class QTimer;
class QWidget;
class QEvent;
class QWindowStateChangeEvent;

namespace kelvora {

class IGlobalHotKey;
class TTrayIcon;

// How long a hidden start waits for a tray that is not there yet: the
// desktop's panel often starts together with the program. 30 s, or the
// milliseconds in KELVORA_TRAY_WAIT_MS.
int TrayWaitMsFromEnvironment();

class TVisibilityController : public QObject {
    Q_OBJECT
public:
    // Gives the window its icon and puts the tray icon up. The hotkey must
    // outlive the controller. trayWaitMs: see HiddenStart. bus: where the
    // tray's StatusNotifierItem goes.
    TVisibilityController(QWidget &window, IGlobalHotKey &hotKey, int trayWaitMs, const QDBusConnection &bus);
    // While the window is hidden, the tray is looked at on the ticks of this
    // timer, which runs anyway, instead of on a timer of its own that would
    // wake the program a second time.
    void WatchTrayOn(QTimer *tick);

    void RegisterHotKey();
    void UnregisterHotKey();
    // Only while a tray shows the icon. A tray that goes away while the
    // window is hidden and is not back within a few seconds shows it again.
    void HideSteps();
    void ShowSteps();
    // The show steps for a user who asked to see the window (another start):
    // on Wayland a window without the focus, which the compositor may keep
    // out of sight, is mapped anew.
    void BringBack();
    // Hides the window as hidden start does: at once when a tray shows the
    // icon, otherwise as soon as one comes within the tray wait (an XEmbed
    // tray or a StatusNotifierItem panel). With no
    // tray by then the window stays where the user can reach it.
    void HiddenStart();
    void CancelHiddenStart();
    bool WaitingForTray() const;
    // Stops asking after a tray once the wait has run out: nobody is to be
    // told of its coming.
    void ForgetLateTray();
    // Set on the icon only when it changes.
    void SetToolTip(const QString &text);
    // The tray icon's picture; the program's own icon is ProgramIcon.
    void SetTrayIcon(const QIcon &icon);
    const QIcon &ProgramIcon() const { return FProgramIcon; }
    // The window's minimise and restore, as its state change reports them.
    void WindowStateChanged(const QWindowStateChangeEvent &event);
    bool Hidden() const { return FHidden; }
    // The data caps' mark on the tray icon (TrayIconMark.h), kept across a
    // change of the icon itself.
    void SetTrayMark(TTrayMark mark);
    // A balloon from the tray icon; false when no tray shows the icon.
    bool ShowTrayMessage(const QString &title, const QString &text, bool critical);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // "Выход" in the icon's menu.
    void ExitChosen();
    // A hidden start's wait ran out with no tray: the window stays shown,
    // and the user is to be told why and how to hide it.
    void NoTrayForHiddenStart();
    // After that, a tray came: what the user was told is past. Asked after
    // until then, or until ForgetLateTray.
    void TrayCameAfterWait();

private:
    bool TrayShown() const;
    void ApplicationRestore();
    bool IsIconic() const;
    bool MayBeOutOfSight() const;
    void MapAnew();
    void TrayIconActivated(int reason);
    void TrayIconClick();
    void WMHotKey(int id);
    void CreateTrayMenu();
    void TrayWaitTimer();
    void TrayWatchTimer();
    void StartTrayWatch();
    void StopTrayWatch();
    void NativeWindowStateChanged(Qt::WindowState state);
    void CompositorMinimized();

    QWidget &FWindow;
    TTrayIcon *FTrayIcon = nullptr;
    QIcon FProgramIcon;
    QMenu *TrayMenu = nullptr;
    IGlobalHotKey &FHotKey;
    bool FHidden = false; // the program has hidden its window
    // The application's "minimised" mark: set by a minimise, cleared by the
    // restore that follows it.
    bool FAppMinimized = false;
    // Wayland: the compositor keeps the window minimised, while Qt, told
    // nothing back, takes it for shown. Only a new mapping brings it back.
    bool FOnWayland = false;
    bool FMinimizedByCompositor = false;
    bool FActivatedOnce = false; // Wayland: the compositor has given the window the focus
    int FTrayWaitMs = 0;
    QTimer *FTrayWait = nullptr; // runs while a hidden start waits for a tray
    QTimer *FLateTray = nullptr; // runs after the wait ran out, until a tray comes
    QElapsedTimer FTrayWaitStarted;
    // Runs while the window is hidden: a tray that goes away and does not
    // come back soon would leave no way back to the window.
    QTimer *FTrayWatch = nullptr;
    QTimer *FTrayWatchTick = nullptr; // the one it looks on instead, when given
    QMetaObject::Connection FTrayWatching;
    QElapsedTimer FTrayLost; // valid while the hidden window's tray is gone
    QIcon FTrayBaseIcon;     // the icon without the caps' mark
    TTrayMark FTrayMark = TTrayMark::None;
};

} // namespace kelvora
