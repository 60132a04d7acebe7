// The autostart and hidden-start settings.

#include "TraficMonitor.h"

#include "MessageBoxes.h"
#include "SettingsStore.h"
#include "VisibilityController.h"

#include <QAction>
#include <QEvent>

#include <cerrno>

namespace kelvora {

namespace {

const QString kAutostartValue = QStringLiteral("Kelvora");
const QString kHideValue = QStringLiteral("hide");
const QString kUserKey = QStringLiteral("Software\\Kelvora");

} // namespace

void TTraficMonitor::ShowSettingsError(const QString &text)
{
    qWarning("Kelvora: %s", qUtf8Printable(text));
    if (FServices.MessageBoxes)
        FServices.MessageBoxes->Show(this, QMessageBox::Critical, QStringLiteral("Kelvora"), text, QMessageBox::Ok);
}

void TTraficMonitor::autoClick()
{
    const bool checked = autoItem->isChecked();
    const QString value = checked ? QString() : FServices.ExecutablePath;
    TSettingsStore reg(FServices.Settings);
    reg.SetRootKey(TRegistryRoot::LocalMachine);
    if (!reg.OpenKey(QLatin1String(TSettingsStore::RunKey), false) || !reg.WriteString(kAutostartValue, value)) {
        // The mark shows what is stored: it stays as it was.
        QString text = QStringLiteral("Не удалось изменить автозагрузку!");
        const int err = reg.LastErrno();
        if (err == EACCES || err == EPERM || err == EROFS)
            text += QStringLiteral("\nАвтозагрузка общая для всех пользователей компьютера, "
                                   "и изменить её может только администратор.");
        text += QStringLiteral("\n\n") + reg.LastSystemError();
        ShowSettingsError(text);
        return;
    }
    reg.CloseKey();
    autoItem->setChecked(!checked);
}

void TTraficMonitor::hideClick()
{
    const bool checked = hideItem->isChecked();
    TSettingsStore reg(FServices.Settings);
    reg.SetRootKey(TRegistryRoot::CurrentUser);
    if (!reg.OpenKey(QStringLiteral("\\") + kUserKey, true)
        || !reg.WriteString(kHideValue, checked ? QStringLiteral("no") : QStringLiteral("yes"))) {
        ShowSettingsError(QStringLiteral("Не удалось сохранить настройку «Запускаться в скрытом режиме»!\n\n")
                          + reg.LastSystemError());
        return;
    }
    reg.CloseKey();
    hideItem->setChecked(!checked);
}

void TTraficMonitor::FormActivate()
{
    // Reading opens the keys for reading only: a user who may not change the
    // machine-wide autostart still sees it as it is stored.
    TSettingsStore reg(FServices.Settings);
    reg.SetRootKey(TRegistryRoot::LocalMachine);
    reg.OpenKeyReadOnly(QLatin1String(TSettingsStore::RunKey));
    const std::optional<QString> autoText = reg.ReadString(kAutostartValue);
    if (!autoText) {
        ShowSettingsError(reg.LastError());
        return;
    }
    reg.CloseKey();
    reg.SetRootKey(TRegistryRoot::CurrentUser);
    reg.OpenKeyReadOnly(kUserKey);
    const std::optional<QString> hideText = reg.ReadString(kHideValue);
    if (!hideText) {
        ShowSettingsError(reg.LastError());
        return;
    }

    autoItem->setChecked(!autoText->isEmpty());
    if (*hideText == QLatin1String("yes")) {
        hideItem->setChecked(true);
        FVisibility->HideSteps();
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
