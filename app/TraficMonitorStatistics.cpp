// What the user is told about loading and saving the statistics.

#include "app/TraficMonitor.h"

#include "app/AppRecordsKeeper.h"
#include "app/widgets/ErrorReport.h"
#include "app/widgets/MessageBoxes.h"
#include "stats/MonitorSession.h"
#include "app/ArchivePage.h"
#include "app/quota/QuotaPage.h"
#include "stats/quota/QuotaLiveState.h"
#include "app/quota/QuotaWatch.h"
#include "platform/desktop/SettingsStore.h"
#include "run/MonitorRun.h"
#include "app/tray/VisibilityController.h"

#include <QTimer>

#include <QFile>

namespace kelvora {

namespace {

QString FromLocal(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The days the fine history keeps, from Kelvora.conf; what is not set
// there, or is not a whole number of days, keeps its default.
THistoryRetention HistoryRetentionOf(const TSettingsLocations &settings)
{
    THistoryRetention retention;
    const TSettingsStore store(settings);
    for (const auto &[value, days] : {std::pair{store.FiveMinuteHistoryDays(), &retention.FiveMinuteDays},
                                      std::pair{store.HourHistoryDays(), &retention.HourDays}}) {
        if (!value) {
            LogError(value.Error().Message(), lcStats());
            continue;
        }
        bool ok = false;
        const int parsed = value->trimmed().toInt(&ok);
        if (ok && parsed > 0)
            *days = parsed;
        else if (!value->isEmpty())
            LogError(QStringLiteral("Kelvora.conf: not a number of days: %1").arg(*value), lcStats());
    }
    return retention;
}

void TTraficMonitor::LoadStatistics()
{
    const std::string databaseFileName = StatisticsFileNameFor(FServices.DatabaseFileName, FServices.ExecutablePath);
    FSession->Store().SetHistoryRetention(HistoryRetentionOf(FServices.Settings));
    TellLoadOutcome(FSession->OpenStatistics(databaseFileName, FServices.BootIdentity.toStdString()));
    catArchive->SetHistory(FSession->Store().History());
    // A run that keeps its figures in memory only has nothing a check of
    // the database could be told about.
    if (!databaseFileName.empty())
        FRun->SetQuotaLiveState(QuotaLiveStateFile(), QFile::decodeName(databaseFileName.c_str()));
    FAppRecords->Open(databaseFileName);
    connect(FSession.get(), &TMonitorSession::PeriodicSaveFinished, this,
            [this](const TStatisticsSaveOutcome &outcome) {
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
                                 "Прочитанные записи загружены, но статистика этого сеанса в файл записана не будет.")
                      .arg(FromLocal(outcome.Detail));
        break;
    case TStatisticsLoadStatus::Damaged:
        message = QStringLiteral("Файл статистики повреждён. Прочитанные записи загружены, "
                                 "а копия повреждённого файла сохранена:\n%1")
                      .arg(FromLocal(outcome.Detail));
        break;
    case TStatisticsLoadStatus::Unreadable:
        message = QStringLiteral("Не могу прочитать файл статистики:\n%1\n"
                                 "Статистика этого сеанса в него записана не будет.")
                      .arg(FromLocal(outcome.Detail));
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
    // A database that could not be saved is told on its own: the history
    // beside it fails for the same reason, and one box says it.
    TellHistoryOutcome(outcome.History, periodic && outcome.Status != TStatisticsSaveStatus::Failed);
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

void TTraficMonitor::TellHistoryOutcome(const THistorySaveOutcome &outcome, bool inBox)
{
    // Told once a run: the days go on being saved whatever becomes of the hours.
    if (!outcome.FirstTrouble)
        return;
    const QString message = outcome.Status == THistorySaveStatus::SetAside
        ? QStringLiteral("Файл истории по часам повреждён. Его копия сохранена:\n%1\n"
                         "Начат новый файл истории; статистика по дням не пострадала.")
              .arg(FromLocal(outcome.Detail))
        : QStringLiteral("Не удалось сохранить историю по часам:\n%1\n"
                         "Статистика по дням сохраняется как прежде.")
              .arg(FromLocal(outcome.Detail));
    if (inBox && isVisible())
        TellError(*FServices.MessageBoxes, this, QMessageBox::Warning, QStringLiteral("Kelvora"), message);
    else
        LogError(message, lcStats());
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
    // Told once in the window as well: the user who set the folder up may
    // never read the log. The failure has been logged already, so the box's
    // text is not logged again. The writes go on being tried.
    connect(FRun.get(), &TMonitorRun::MetricsWriteFailed, this, [this](const QString &reason) {
        const QString message = QStringLiteral("Не удалось записать файл метрик для node_exporter:\n%1\n"
                                               "Запись будет повторяться каждые 15 секунд.")
                                    .arg(reason);
        QTimer::singleShot(0, this, [this, message] {
            FServices.MessageBoxes->Show(this, QMessageBox::Warning, QStringLiteral("Kelvora"), message,
                                         QMessageBox::Ok);
        });
    });
    const auto target = TSettingsStore(FServices.Settings).PathTarget();
    if (!target)
        LogError(target.Error().Message(), lcReport());
    FRun->SetAppRecords(FAppRecords->Records());
    FRun->StartMetrics(folder, target ? *target : QString(), FServices.Resolver, FServices.IcmpProbes);
}

} // namespace kelvora
