// The autostart and hidden-start settings.

#include "TraficMonitor.h"

#include "AutostartEntry.h"
#include "LogAreas.h"
#include "MessageBoxes.h"
#include "SettingsStore.h"
#include "VisibilityController.h"

#include <QAction>
#include <QEvent>

#include <cerrno>

namespace kelvora {

void TTraficMonitor::ShowSettingsError(const QString &text)
{
    qCWarning(lcApp, "%s", qUtf8Printable(text));
    if (FServices.MessageBoxes)
        FServices.MessageBoxes->Show(this, QMessageBox::Critical, QStringLiteral("Kelvora"), text, QMessageBox::Ok);
}

void TTraficMonitor::autoClick()
{
    const bool checked = autoItem->isChecked();
    const QString value = checked ? QString() : FServices.ExecutablePath;
    TAutostartEntry autostart(FServices.Settings);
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
        ShowSettingsError(text);
        return;
    }
    // Read back as the session will read it.
    autoItem->setChecked(!autostart.Program().isEmpty());
}

void TTraficMonitor::hideClick()
{
    const bool checked = hideItem->isChecked();
    const auto written = TSettingsStore(FServices.Settings).SetHiddenStart(!checked);
    if (!written) {
        ShowSettingsError(QStringLiteral("Не удалось сохранить настройку «Запускаться в скрытом режиме»!\n\n")
                          + written.Error().SystemText());
        return;
    }
    hideItem->setChecked(!checked);
    if (checked)
        FVisibility->CancelHiddenStart(); // a start still waiting for its tray stays shown
}

void TTraficMonitor::FormActivate()
{
    // The mark says whether the session will start the program for this
    // user: the user's own entry, or else the machine's.
    const TSettingsStore store(FServices.Settings);
    const bool autostart = !TAutostartEntry(FServices.Settings).Program().isEmpty();
    const auto hiddenStart = store.HiddenStart();
    if (!hiddenStart) {
        ShowSettingsError(hiddenStart.Error().Message());
        return;
    }

    autoItem->setChecked(autostart);
    if (*hiddenStart) {
        hideItem->setChecked(true);
        FVisibility->HiddenStart();
    } else {
        hideItem->setChecked(false);
    }
}

bool TTraficMonitor::event(QEvent *event)
{
    const bool result = QMainWindow::event(event);
    // Qt reports every focus change; the settings are applied only when the
    // window first gets the focus after start, so that showing the window
    // again, or coming back from a dialog, never hides it.
    if (event->type() == QEvent::WindowActivate && !FActivated) {
        FActivated = true;
        // After the activation has run its course, so that a message box
        // does not open inside it.
        QMetaObject::invokeMethod(this, [this] { FormActivate(); }, Qt::QueuedConnection);
    }
    return result;
}

} // namespace kelvora
