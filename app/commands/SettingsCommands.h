#pragma once
// The "Опции" menu: autostart with the desktop session, the hidden start
// and the speed in the tray icon. The marks show what is stored; they are read when the window is
// first activated, and a hidden start set there hides the window.

#include "platform/desktop/SettingsStore.h"

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace kelvora {

class IMessageBoxes;
class TVisibilityController;
struct TMonitorServices;

class TSettingsCommands : public QObject {
    Q_OBJECT
public:
    // Failures are told in services' boxes over window; the boxes and
    // visibility must outlive the commands.
    TSettingsCommands(const TMonitorServices &services, TVisibilityController &visibility, QWidget &window);

    QAction *AutostartAction() const { return FAutostartAction; }
    QAction *HiddenStartAction() const { return FHiddenStartAction; }
    // Checked: the tray icon shows the current speed.
    QAction *SpeedIconAction() const { return FSpeedIconAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void autoClick();
    void hideClick();
    void speedIconClick();
    void FormActivate();
    void ShowError(const QString &text);

    QWidget &FWindow;
    TVisibilityController &FVisibility;
    IMessageBoxes &FMessageBoxes;
    TSettingsLocations FLocations;
    QString FExecutablePath;               // what autostart starts
    QAction *FAutostartAction = nullptr;   // "auto" in the form
    QAction *FHiddenStartAction = nullptr; // "hide" in the form
    QAction *FSpeedIconAction = nullptr;
};

} // namespace kelvora
