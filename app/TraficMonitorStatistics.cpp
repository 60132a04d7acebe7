// What the user is told about loading and saving the statistics.

#include "TraficMonitor.h"

#include "AppRecordsKeeper.h"
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "MonitorSession.h"
#include "QuotaPage.h"
#include "QuotaLiveState.h"
#include "QuotaWatch.h"
#include "SettingsStore.h"
#include "PathTextfile.h"
#include "TextfileExport.h"
#include "VisibilityController.h"

#include <QTimer>

#include <QFile>

namespace kelvora {

namespace {

QString FromLocal(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void TTraficMonitor::LoadStatistics()
{
    const std::string databaseFileName = StatisticsFileNameFor(FServices.DatabaseFileName, FServices.ExecutablePath);
    TellLoadOutcome(FSession->OpenStatistics(databaseFileName, FServices.BootIdentity.toStdString()));
    // A run that keeps its figures in memory only has nothing a check of
    // the database could be told about.
    if (FQuotas && !databaseFileName.empty())
        FQuotas->SetLiveState(QuotaLiveStateFile(), QFile::decodeName(databaseFileName.c_str()));
    FAppRecords->Open(databaseFileName);
    connect(FSession.get(), &TMonitorSession::PeriodicSaveFinished, this, [this](const TStatisticsSaveOutcome &outcome) {
        TellSaveOutcome(outcome, true);
        FAppRecords->Save();
    });
}

void TTraficMonitor::TellLoadOutcome(const TStatisticsLoadOutcome &outcome)
{
    QString message;
    switch (outcome.Status) {
    case TStatisticsLoadStatus::MemoryOnly:
    case TStatisticsLoadStatus::Loaded:
        return;
    case TStatisticsLoadStatus::DamagedNotCopied:
        message = QStringLiteral("Файл статистики повреждён, и сохранить его копию не удалось:\n%1\n"
                                 "Прочитанные записи загружены, но статистика этого сеанса в файл записана не будет.").arg(FromLocal(outcome.Detail));
        break;
    case TStatisticsLoadStatus::Damaged:
        message = QStringLiteral("Файл статистики повреждён. Прочитанные записи загружены, "
                                 "а копия повреждённого файла сохранена:\n%1").arg(FromLocal(outcome.Detail));
        break;
    case TStatisticsLoadStatus::Unreadable:
        message = QStringLiteral("Не могу прочитать файл статистики:\n%1\n"
                                 "Статистика этого сеанса в него записана не будет.").arg(FromLocal(outcome.Detail));
        break;
    }
    // Told once, when the message loop runs and the window is there.
    QTimer::singleShot(0, this, [this, message] {
        TellError(*FServices.MessageBoxes, this, QMessageBox::Warning, QStringLiteral("Kelvora"), message);
    });
}

void TTraficMonitor::TellSaveOutcome(const TStatisticsSaveOutcome &outcome, bool periodic)
{
    if (!outcome.SideFileError.empty())
        LogError(FromLocal(outcome.SideFileError), lcStats());
    if (outcome.Status != TStatisticsSaveStatus::Failed)
        return;
    const QString message = QStringLiteral("Не удалось сохранить статистику:\n%1").arg(FromLocal(outcome.Error));
    // The periodic save tells a failure once, in the window; the last save
    // at the end has no window left to tell it in.
    if (periodic && isVisible() && FSession->Store().ClaimFailureNotice())
        TellError(*FServices.MessageBoxes, this, QMessageBox::Critical, QStringLiteral("Kelvora"), message);
    else
        LogError(message, lcStats());
}

void TTraficMonitor::UpdateQuotas()
{
    // Once a second at most: the sums run over every record of a cycle.
    // Rules just edited are checked at once.
    const uint32_t now = FServices.Clock->TickCount();
    const bool edited = FQuotas->States().size() != FQuotas->Rules().size();
    if (FQuotasChecked && now - FQuotaTick < 1000 && !edited)
        return;
    FQuotasChecked = true;
    FQuotaTick = now;
    QStringList uplinks;
    for (const TConnectionRow &row : FSession->Snapshot())
        if (row.Info.Role == TLinkRole::Uplink && !uplinks.contains(row.Info.Description))
            uplinks.append(row.Info.Description);
    uplinks.sort();
    catQuotas->SetUplinks(uplinks);
    FQuotas->Check(FSession->StatisticManager(), *FServices.Clock);
    FVisibility->SetTrayMark(FQuotas->Mark());
}

void TTraficMonitor::StartTextfileExport()
{
    QString folder = FServices.TextfileFolder;
    if (folder.isEmpty()) {
        const auto stored = TSettingsStore(FServices.Settings).TextfileFolder();
        if (!stored)
            LogError(stored.Error().Message(), lcReport());
        else
            folder = *stored;
    }
    if (folder.isEmpty())
        return;
    // A child, so that tests find its timer; owned here, so that it goes before the session.
    FTextfileExport = std::make_unique<TTextfileExport>(*FSession, *FServices.Clock, folder, this);
    // Told once in the window as well: the user who set the folder up may
    // never read the log. The export has logged the failure itself, once a
    // spell, so the box's text is not logged again. The writes go on being
    // tried.
    connect(FTextfileExport.get(), &TTextfileExport::WriteFailed, this, [this](const QString &reason) {
        const QString message = QStringLiteral("Не удалось записать файл метрик для node_exporter:\n%1\n"
                                               "Запись будет повторяться каждые 15 секунд.").arg(reason);
        QTimer::singleShot(0, this, [this, message] {
            FServices.MessageBoxes->Show(this, QMessageBox::Warning, QStringLiteral("Kelvora"), message, QMessageBox::Ok);
        });
    });
    FTextfileExport->SetAppRecords(FAppRecords->Records());
    FTextfileExport->Start();

    const auto target = TSettingsStore(FServices.Settings).PathTarget();
    if (!target)
        LogError(target.Error().Message(), lcReport());
    else if (!target->trimmed().isEmpty() && FServices.IcmpProbes && FServices.Resolver) {
        FPathTextfile = std::make_unique<TPathTextfile>(FServices.Resolver, FServices.IcmpProbes, target->trimmed(),
                                                        folder, this);
        FPathTextfile->Start();
    }
}

} // namespace kelvora
