#pragma once
// Hiding and showing the main window: the tray icon, the minimise and the
// global hotkey Alt+H, and whether the program has hidden its window.

#include <QObject>

class QSystemTrayIcon;
class QWidget;
class QWindowStateChangeEvent;

namespace kelvora {

class IGlobalHotKey;

class TVisibilityController : public QObject {
    Q_OBJECT
public:
    // Gives the window its icon and puts the tray icon up. The hotkey may be
    // absent (no X11 display); it must outlive the controller.
    TVisibilityController(QWidget &window, IGlobalHotKey *hotKey);

    void RegisterHotKey();
    void UnregisterHotKey();
    void HideSteps();
    void ShowSteps();
    // The window's minimise and restore, as its state change reports them.
    void WindowStateChanged(const QWindowStateChangeEvent &event);
    bool Hidden() const { return FHidden; }

private:
    bool TrayShown() const;
    void ApplicationRestore();
    bool IsIconic() const;
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void MyTrayIconActivated(int reason);
    void MyTrayIconClick();
    void WMHotKey(int id);

    QWidget &FWindow;
    QSystemTrayIcon *MyTrayIcon = nullptr;
    IGlobalHotKey *FHotKey = nullptr;
    bool FHidden = false; // the program has hidden its window
    // The application's "minimised" mark: set by a minimise, cleared by the
    // restore that follows it.
    bool FAppMinimized = false;
};

} // namespace kelvora
