/*
 * Joins a menu action to an asynchronous build check and turns the outcome into a message box. A
 * click starts a GET below FServer, and the busy cursor and disabled action last until the check
 * emits Finished. The reply is then judged against BuildNumber, and the verdict picks an error
 * box, silence, a notice or a download question.
 */
#include "app/commands/UpdateCommand.h"

#include "app/BuildConfig.h"
#include "app/widgets/ErrorReport.h"
#include "app/widgets/MessageBoxes.h"
#include "app/MonitorServices.h"
#include "app/commands/OpenLink.h"
#include "app/commands/UpdateCheck.h"

#include <QAction>
#include <QWidget>

namespace kelvora {

namespace {

// The leading slash is needed: FServer holds a scheme and a host, and the two are joined with no
// separator.
const char *const UpdateFilePath = "/upgrade/kelvora.upgrade";

} // namespace

// The window becomes the parent and so deletes the command. Shell and MessageBoxes are
// dereferenced here and must not be null, while an empty UpdateServerUrl selects the built-in
// server.
TUpdateCommand::TUpdateCommand(const TMonitorServices &services, QWidget &window)
    : QObject(&window)
    , FWindow(window)
    , FShell(*services.Shell)
    , FMessageBoxes(*services.MessageBoxes)
    , FServer(services.UpdateServerUrl.isEmpty() ? QString::fromUtf8(UpdateServerUrl) : services.UpdateServerUrl)
    , FTimeoutMs(services.UpdateTimeoutMs)
{
    setObjectName(QStringLiteral("UpdateCommand"));
    FCheckUpdateAction = new QAction(QStringLiteral("&Проверить наличие обновлений"), this);
    FCheckUpdateAction->setObjectName(QStringLiteral("N9"));
    connect(FCheckUpdateAction, &QAction::triggered, this, &TUpdateCommand::CheckUpdateClick);
}

void TUpdateCommand::CheckUpdateClick()
{
    // Created and connected once, then reused: connecting on each click would show one more box
    // per earlier click.
    if (!FUpdateCheck) {
        FUpdateCheck = new TUpdateCheck(this);
        FUpdateCheck->setObjectName(QStringLiteral("IdHTTP1"));
        FUpdateCheck->SetTimeout(FTimeoutMs);
        connect(FUpdateCheck, &TUpdateCheck::Finished, this, &TUpdateCommand::UpdateCheckFinished);
    }
    // One check at a time: a second click while the server is asked adds nothing.
    if (FUpdateCheck->IsRunning())
        return;
    // Finished is queued through the event loop, so it cannot arrive before the busy state is set,
    // even when the request fails at once.
    if (FUpdateCheck->Start(QUrl(FServer + QLatin1String(UpdateFilePath))))
        ShowRunning(true);
}

// The check may take up to its time-out while the window goes on working:
// the cursor tells that it runs, and the menu item cannot start another.
void TUpdateCommand::ShowRunning(bool running)
{
    if (running)
        FWindow.setCursor(Qt::BusyCursor);
    else
        FWindow.unsetCursor();
    FCheckUpdateAction->setEnabled(!running);
}

void TUpdateCommand::UpdateCheckFinished(const TUpdateReply &reply)
{
    // Comes before any box, so that the cursor and the action are back to normal while a modal box
    // is open.
    ShowRunning(false);
    const QString title = QString::fromUtf8(ApplicationTitle);
    switch (JudgeUpdateReply(reply, BuildNumber)) {
    case TUpdateVerdict::Failed:
        // Error is empty when the request itself succeeded but the body was not digits, hence the
        // fixed text for that case.
        TellError(FMessageBoxes, &FWindow, QMessageBox::Critical, title,
                  QStringLiteral("Не могу подключиться к серверу обновлений!"),
                  reply.Ok ? QStringLiteral("the reply is no build number") : reply.Error);
        return;
    case TUpdateVerdict::NoAnswer:
        return;
    case TUpdateVerdict::UpToDate:
        FMessageBoxes.Show(&FWindow, QMessageBox::Information, title,
                           QStringLiteral("У вас установлена последняя версия программы"), QMessageBox::Ok);
        return;
    case TUpdateVerdict::NewBuild: {
        const QMessageBox::StandardButton answer = FMessageBoxes.Show(
            &FWindow, QMessageBox::Question, title,
            QStringLiteral("На сервере обновлений доступна новая версия.Скачать?"), QMessageBox::Yes | QMessageBox::No);
        // The new build as the Debian package of this program.
        if (answer == QMessageBox::Yes)
            OpenLink(FShell, FMessageBoxes, &FWindow,
                     FServer + QLatin1Char('/') + QLatin1String(DebianPackageFileName));
        return;
    }
    }
}

} // namespace kelvora
