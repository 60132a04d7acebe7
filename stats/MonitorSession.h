#pragma once
// One run of the monitor without its window: the interface monitor, the
// statistics records, their accounting and their database. Each tick is one
// poll, which accounts every listed connection and leaves one snapshot for
// the window to show.

#include "lanmon/LanMonBase.h"
#include "stats/StatisticsStore.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QTimer;

namespace kelvora {

class IClock;
class IIfTableSource;

// One listed connection: its row in the interface snapshot and its record.
struct TConnectionRow {
    int Index = 0;
    TLanMonConnectionInfo Info;
};
using TMonitorSnapshot = std::vector<TConnectionRow>;

// The database file of a run: the one named, or beside the executable (in
// the user's data folder when that folder is not writable); empty when
// neither is given.
std::string StatisticsFileNameFor(const QString &databaseFileName, const QString &executablePath);

class TMonitorSession : public QObject {
    Q_OBJECT
public:
    TMonitorSession(IIfTableSource &source, const IClock &clock, QObject *parent = nullptr);
    ~TMonitorSession() override;

    // Loads the database and, when there is one, starts its periodic save
    // (the timer "SaveTimer").
    TStatisticsLoadOutcome OpenStatistics(const std::string &databaseFileName, const std::string &boot);
    TStatisticsSaveOutcome SaveStatistics();

    // Reads the interface tables again and accounts every connection listed.
    const TMonitorSnapshot &Poll();
    const TMonitorSnapshot &Snapshot() const { return FSnapshot; }

    TLanMonitor &LanMonitor() { return FLanMonitor; }
    TTraficStatisticManager &StatisticManager() { return FStatisticManager; }
    const TRecentSpeeds &RecentSpeeds() const { return FAccounting.RecentSpeeds(); }
    TStatisticsStore &Store() { return FStore; }
    // Polls of this run whose interface tables could not be read.
    uint64_t PollErrors() const { return FPollErrors; }
    // Saves of this run that did not reach the database: failed, or held
    // back from a file that could not be read at the start.
    uint64_t SaveErrors() const { return FSaveErrors; }

signals:
    void PeriodicSaveFinished(const kelvora::TStatisticsSaveOutcome &outcome);
    // A record was created for the day: the first of an address on that day,
    // and maybe the first of the day or of its month.
    void RecordCreated(qint32 day);

private:
    TLanMonitor FLanMonitor;
    TTraficStatisticManager FStatisticManager;
    TTraficAccounting FAccounting;
    TStatisticsStore FStore;
    QTimer *FSaveTimer = nullptr;
    TMonitorSnapshot FSnapshot;
    uint64_t FPollErrors = 0;
    uint64_t FSaveErrors = 0;
};

} // namespace kelvora
