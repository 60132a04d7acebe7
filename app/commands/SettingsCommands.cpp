#include "app/commands/SettingsCommands.h"

#include "platform/desktop/AutostartEntry.h"
#include "app/widgets/ErrorReport.h"
#include "app/MonitorServices.h"
#include "app/tray/VisibilityController.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

#include <cerrno>
#include <functional>

namespace kelvora {

namespace {

// Check items do not turn their own mark over: their handlers set it.
QAction *CheckItem(const QString &text, const char *name, QObject *owner, const std::function<void()> &handler)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, owner, [action, handler](bool checked) {
        action->setChecked(!checked);
        handler();
    });
    return action;
}

} // namespace

TSettingsCommands::TSettingsCommands(const TMonitorServices &services, TVisibilityController &visibility,
                                     QWidget &window)
    : QObject(&window)
    , FWindow(window)
    , FVisibility(visibility)
    , FMessageBoxes(*services.MessageBoxes)
    , FLocations(services.Settings)
    , FExecutablePath(services.ExecutablePath)
{
    setObjectName(QStringLiteral("SettingsCommands"));
    FAutostartAction = CheckItem(QStringLiteral("&Автозагрузка"), "auto", this, [this] { autoClick(); });
    FHiddenStartAction =
        CheckItem(QStringLiteral("&Запускаться в скрытом режиме"), "hide", this, [this] { hideClick(); });
    FSpeedIconAction = CheckItem(QStringLiteral("&Скорость в значке"), "speed", this, [this] { speedIconClick(); });
    FWindow.installEventFilter(this);
}

bool TSettingsCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Qt reports every focus change; the settings are applied only when the
    // window first gets the focus after start, so that showing the window
    // again, or coming back from a dialog, never hides it.
    if (watched == &FWindow && event->type() == QEvent::WindowActivate) {
        FWindow.removeEventFilter(this);
        // After the activation has run its course, so that a message box
        // does not open inside it.
        QMetaObject::invokeMethod(
            this, [this] { FormActivate(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TSettingsCommands::ShowError(const QString &text)
{
    TellError(FMessageBoxes, &FWindow, QMessageBox::Critical, QStringLiteral("Kelvora"), text);
}

void TSettingsCommands::autoClick()
{
    const bool checked = FAutostartAction->isChecked();
    const QString value = checked ? QString() : FExecutablePath;
    TAutostartEntry autostart(FLocations);
    const auto written = autostart.SetProgram(value);
    if (!written) {
        // The mark shows what is stored: it stays as it was.
        QString text = QStringLiteral("Не удалось изменить автозагрузку!");
        const int err = written.Error().Os.Code;
        if (err == EACCES || err == EPERM)
            text += QStringLiteral("\nНет прав на запись в вашу папку автозапуска.");
        else if (err == EROFS)
            text += QStringLiteral("\nВаша папка автозапуска доступна только для чтения.");
        text += QStringLiteral("\n\n") + written.Error().SystemText();
        ShowError(text);
        return;
    }
    // Read back as the session will read it.
    FAutostartAction->setChecked(!autostart.Program().isEmpty());
}

void TSettingsCommands::hideClick()
{
    const bool checked = FHiddenStartAction->isChecked();
    const auto written = TSettingsStore(FLocations).SetHiddenStart(!checked);
    if (!written) {
        ShowError(QStringLiteral("Не удалось сохранить настройку «Запускаться в скрытом режиме»!\n\n")
                  + written.Error().SystemText());
        return;
    }
    FHiddenStartAction->setChecked(!checked);
    if (checked)
        FVisibility.CancelHiddenStart(); // a start still waiting for its tray stays shown
}

void TSettingsCommands::speedIconClick()
{
    const bool checked = FSpeedIconAction->isChecked();
    const auto written = TSettingsStore(FLocations).SetSpeedInIcon(!checked);
    if (!written) {
        ShowError(QStringLiteral("Не удалось сохранить настройку «Скорость в значке»!\n\n")
                  + written.Error().SystemText());
        return;
    }
    FSpeedIconAction->setChecked(!checked);
}

void TSettingsCommands::FormActivate()
{
    // The mark says whether the session will start the program for this
    // user: the user's own entry, or else the machine's.
    const TSettingsStore store(FLocations);
    const bool autostart = !TAutostartEntry(FLocations).Program().isEmpty();
    const auto hiddenStart = store.HiddenStart();
    if (!hiddenStart) {
        ShowError(hiddenStart.Error().Message());
        return;
    }
    // Like the tooltip, the speed is only shown: a value it cannot read
    // leaves it off.
    const auto speedInIcon = store.SpeedInIcon();
    FSpeedIconAction->setChecked(speedInIcon && *speedInIcon);

    FAutostartAction->setChecked(autostart);
    FHiddenStartAction->setChecked(*hiddenStart);
    if (*hiddenStart)
        FVisibility.HiddenStart();
}

} // namespace kelvora
