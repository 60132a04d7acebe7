/*
 * Ties the interface monitor, the records, their accounting and their store into one run. Poll
 * refreshes the monitor, rebuilds the snapshot and passes its figures to the accounting; a record
 * created comes back through a callback and leaves as a signal. Timed and direct saves both go
 * through SaveStatistics, so failures are counted in one place.
 */
#include "stats/MonitorSession.h"

#include "platform/system/DatabaseLocation.h"
#include "platform/interfaces/Ipv4Address.h"
#include "platform/interfaces/LogAreas.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <ranges>

namespace kelvora {

std::string StatisticsFileNameFor(const QString &databaseFileName, const QString &executablePath)
{
    if (!databaseFileName.isEmpty())
        return QFile::encodeName(databaseFileName).toStdString();
    if (executablePath.isEmpty())
        return {};
    return DatabaseLocation(QFile::encodeName(executablePath).toStdString(),
                            qEnvironmentVariable("XDG_DATA_HOME").toStdString(),
                            QFile::encodeName(QDir::homePath()).toStdString());
}

// Members are built in the order the class declares them: FStatisticManager must stay ahead of
// FAccounting, and both ahead of FStore, which are handed them here.
TMonitorSession::TMonitorSession(IIfTableSource &source, const IClock &clock, QObject *parent)
    : QObject(parent)
    , FLanMonitor(source)
    , FStatisticManager(clock)
    , FAccounting(FStatisticManager, clock)
    , FStore(FStatisticManager, FAccounting)
{
    setObjectName(QStringLiteral("MonitorSession"));
    FStatisticManager.SetRecordCreated([this](const TTraficStatistic &stat) {
        uint8_t octets[4];
        Ipv4ToOctets(stat.IP, octets);
        qCDebug(lcStats, "a record for %u.%u.%u.%u on day %d", octets[0], octets[1], octets[2], octets[3],
                static_cast<int>(stat.Date));
        emit RecordCreated(stat.Date);
    });
}

TMonitorSession::~TMonitorSession() = default;

TStatisticsLoadOutcome TMonitorSession::OpenStatistics(const std::string &databaseFileName, const std::string &boot)
{
    TStatisticsLoadOutcome outcome = FStore.Open(databaseFileName, boot);
    // With no file to write there is nothing to save on a timer, and FSaveTimer stays null.
    if (outcome.Status == TStatisticsLoadStatus::MemoryOnly)
        return outcome;
    FSaveTimer = new QTimer(this);
    FSaveTimer->setObjectName(QStringLiteral("SaveTimer"));
    FSaveTimer->setInterval(TStatisticsStore::SaveIntervalMs);
    connect(FSaveTimer, &QTimer::timeout, this, [this] { emit PeriodicSaveFinished(SaveStatistics()); });
    FSaveTimer->start();
    return outcome;
}

TStatisticsSaveOutcome TMonitorSession::SaveStatistics()
{
    TStatisticsSaveOutcome outcome = FStore.Save();
    if (outcome.Status == TStatisticsSaveStatus::Failed || outcome.Status == TStatisticsSaveStatus::Blocked)
        ++FSaveErrors;
    return outcome;
}

const TMonitorSnapshot &TMonitorSession::Poll()
{
    // A failed refresh is only counted; the poll goes on with whatever the monitor still lists.
    if (!FLanMonitor.Refresh())
        ++FPollErrors;
    const int count = FLanMonitor.GetCount();
    // The same vector is refilled, so a reference from an earlier Poll shows the new rows.
    FSnapshot.clear();
    FSnapshot.reserve(static_cast<size_t>(count));
    TConnectionRow row;
    for (int i = 0; i < count; ++i) {
        if (!FLanMonitor.GetConnectionInfo(i, row.Info))
            continue;
        // The index is the monitor's, not the snapshot's: if the second of three connections
        // cannot be read, the rows carry 0 and 2.
        row.Index = i;
        FSnapshot.push_back(row);
    }
    // The whole poll at once: an interface it does not list was away.
    FAccounting.UpdateStatistics(FSnapshot | std::views::transform(&TConnectionRow::Info));
    return FSnapshot;
}

} // namespace kelvora
