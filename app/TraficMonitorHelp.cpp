// Help, mail, home page, the update check and the About dialog.

#include "TraficMonitor.h"

#include "AboutDialog.h"
#include "BuildConfig.h"
#include "MessageBoxes.h"
#include "OpenLink.h"
#include "UpdateCheck.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace kelvora {

namespace {

const char *const UpdateFilePath = "/upgrade/kelvora.upgrade";

QString UpdateServer(const TMonitorServices &services)
{
    return services.UpdateServerUrl.isEmpty() ? QString::fromUtf8(UpdateServerUrl) : services.UpdateServerUrl;
}

} // namespace

void TTraficMonitor::HelpClick()
{
    // The pages as HTML, for the browser: few Linux desktops open Help.chm.
    // Beside the executable first, so that a build tree or an unpacked copy
    // uses its own pages; then the copy the package installed.
    const QString besideExecutable =
        QFileInfo(FServices.ExecutablePath).absolutePath() + QStringLiteral("/help/index.html");
    const QString installed = FServices.InstalledHelpIndex.isEmpty() ? QString::fromUtf8(InstalledHelpIndex)
                                                                     : FServices.InstalledHelpIndex;
    for (const QString &path : {besideExecutable, installed}) {
        if (QFileInfo(path).isFile()) {
            OpenLink(*FServices.Shell, *FServices.MessageBoxes, this, path);
            return;
        }
    }
    FServices.MessageBoxes->Show(this, QMessageBox::Warning, QStringLiteral("Внимание!"),
                                 QStringLiteral("Не найден файл помощи!"), QMessageBox::Ok);
}

void TTraficMonitor::MailClick()
{
    OpenLink(*FServices.Shell, *FServices.MessageBoxes, this,
             QStringLiteral("mailto:") + QString::fromUtf8(SupportMailAddress));
}

void TTraficMonitor::HomePageClick()
{
    OpenLink(*FServices.Shell, *FServices.MessageBoxes, this, QString::fromUtf8(HomePageUrl));
}

// The check may take up to its time-out while the window goes on working:
// the cursor tells that it runs, and the menu item cannot start another.
void TTraficMonitor::ShowUpdateCheckRunning(bool running)
{
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    FCheckUpdateAction->setEnabled(!running);
}

void TTraficMonitor::CheckUpdateClick()
{
    if (!FUpdateCheck) {
        FUpdateCheck = new TUpdateCheck(this);
        FUpdateCheck->setObjectName(QStringLiteral("IdHTTP1"));
        FUpdateCheck->SetTimeout(FServices.UpdateTimeoutMs);
        connect(FUpdateCheck, &TUpdateCheck::Finished, this, &TTraficMonitor::UpdateCheckFinished);
    }
    // One check at a time: a second click while the server is asked adds nothing.
    if (FUpdateCheck->IsRunning())
        return;
    if (FUpdateCheck->Start(QUrl(UpdateServer(FServices) + QLatin1String(UpdateFilePath))))
        ShowUpdateCheckRunning(true);
}

void TTraficMonitor::UpdateCheckFinished(const TUpdateReply &reply)
{
    ShowUpdateCheckRunning(false);
    const QString title = QString::fromUtf8(ApplicationTitle);
    switch (JudgeUpdateReply(reply, BuildNumber)) {
    case TUpdateVerdict::Failed:
        FServices.MessageBoxes->Show(this, QMessageBox::Critical, title,
                                     QStringLiteral("Не могу подключиться к серверу обновлений!"), QMessageBox::Ok);
        return;
    case TUpdateVerdict::NoAnswer:
        return;
    case TUpdateVerdict::UpToDate:
        FServices.MessageBoxes->Show(this, QMessageBox::Information, title,
                                     QStringLiteral("У вас установлена последняя версия программы"),
                                     QMessageBox::Ok);
        return;
    case TUpdateVerdict::NewBuild: {
        const QMessageBox::StandardButton answer = FServices.MessageBoxes->Show(
            this, QMessageBox::Question, title, QStringLiteral("На сервере обновлений доступна новая версия.Скачать?"),
            QMessageBox::Yes | QMessageBox::No);
        // The new build as the Debian package of this program.
        if (answer == QMessageBox::Yes)
            OpenLink(*FServices.Shell, *FServices.MessageBoxes, this,
                     UpdateServer(FServices) + QLatin1Char('/') + QLatin1String(DebianPackageFileName));
        return;
    }
    }
}

void TTraficMonitor::AboutClick()
{
    if (!FAboutDialog)
        FAboutDialog = new TAboutDialog(*FServices.Shell, *FServices.MessageBoxes, this);
    FAboutDialog->exec();
}

} // namespace kelvora
