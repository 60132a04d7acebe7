// Help, mail, home page, the update check and the About dialog.

#include "TraficMonitor.h"

#include "AboutDialog.h"
#include "BuildConfig.h"
#include "MessageBoxes.h"
#include "Shell.h"
#include "UpdateCheck.h"

#include <QDir>
#include <QFileInfo>

namespace kelvora {

namespace {

const char *const UpdateFilePath = "/upgrade/kelvora.upgrade";
const char *const DownloadPath = "/kelvora.exe";

QString UpdateServer(const TMonitorServices &services)
{
    return services.UpdateServerUrl.isEmpty() ? QString::fromUtf8(UpdateServerUrl) : services.UpdateServerUrl;
}

} // namespace

void TTraficMonitor::N6Click()
{
    // Beside the executable first, so that a build tree or an unpacked copy
    // uses its own pages; then the copy the package installed.
    const QString besideExecutable =
        QFileInfo(FServices.ExecutablePath).absolutePath() + QStringLiteral("/Help.chm");
    const QString installed = FServices.InstalledHelpFile.isEmpty() ? QString::fromUtf8(InstalledHelpFile)
                                                                    : FServices.InstalledHelpFile;
    for (const QString &path : {besideExecutable, installed}) {
        if (QFileInfo(path).isFile()) {
            FServices.Shell->Open(path);
            return;
        }
    }
    FServices.MessageBoxes->Show(this, QMessageBox::Warning, QStringLiteral("Внимание!"),
                                 QStringLiteral("Не найден файл помощи!"), QMessageBox::Ok);
}

void TTraficMonitor::N7Click()
{
    FServices.Shell->Open(QStringLiteral("mailto:") + QString::fromUtf8(SupportMailAddress));
}

void TTraficMonitor::N8Click()
{
    FServices.Shell->Open(QString::fromUtf8(HomePageUrl));
}

void TTraficMonitor::N9Click()
{
    if (!IdHTTP1) {
        IdHTTP1 = new TUpdateCheck(this);
        IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
        IdHTTP1->SetTimeout(FServices.UpdateTimeoutMs);
        connect(IdHTTP1, &TUpdateCheck::Finished, this, &TTraficMonitor::UpdateCheckFinished);
    }
    // One check at a time: a second click while the server is asked adds nothing.
    if (IdHTTP1->IsRunning())
        return;
    IdHTTP1->Start(QUrl(UpdateServer(FServices) + QLatin1String(UpdateFilePath)));
}

void TTraficMonitor::UpdateCheckFinished(const TUpdateReply &reply)
{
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
        if (answer == QMessageBox::Yes)
            FServices.Shell->Open(UpdateServer(FServices) + QLatin1String(DownloadPath));
        return;
    }
    }
}

TForm1 *TTraficMonitor::Form1()
{
    if (!FForm1)
        FForm1 = new TForm1(*FServices.Shell, this);
    return FForm1;
}

void TTraficMonitor::N13Click()
{
    Form1()->exec();
}

} // namespace kelvora
