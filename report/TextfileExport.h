#pragma once
// The running program's metrics for node_exporter's textfile collector:
// <folder>/kelvora.prom, written when the run starts, every 15 s and at its
// end. Each write replaces the file in one step, so the collector never reads
// half of one. Its traffic counters never go below those of the file found
// at the start, which a crash may have left ahead of the database. A folder
// that cannot be written is told as any metrics file's is (MetricsFile.h),
// through WriteFailed too; the run goes on.
// The data caps of the rules file are read again at every write, so an
// edit shows at the next one; a file in error is told once in the log and
// its caps are left out until it is mended.

#include "report/MetricsFile.h"
#include "platform/interfaces/OsError.h"
#include "report/PrometheusMetrics.h"
#include "stats/quota/QuotaSums.h"

#include <QObject>
#include <QString>

class QTimer;

namespace kelvora {

class IClock;
class TMonitorSession;

class IAppDayRecords;

class TTextfileExport : public QObject {
    Q_OBJECT
public:
    // node_exporter reads a folder every time it is scraped: four writes a
    // minute follow every scrape that matters without costing anything.
    static constexpr int IntervalMs = 15 * 1000;

    TTextfileExport(TMonitorSession &session, const IClock &clock, const QString &folder, QObject *parent = nullptr);

    // Writes now and then every IntervalMs (the timer "TextfileTimer").
    void Start();
    // The run's last write. Nothing is measured after it, and node_exporter
    // goes on serving the file: every speed in it is 0.
    void WriteLast();

    QString FilePath() const { return FFile.Path(); }
    bool Failing() const { return FFile.Failing(); }
    // The caps' rules; by default the user's Kelvora.quotas.json.
    void SetQuotaRulesFile(const QString &path) { FQuotaRulesFile = path; }
    // The applications' records, whose all-time totals the file carries;
    // none: no such metrics.
    void SetAppRecords(const IAppDayRecords *records) { FAppRecords = records; }

signals:
    // The first failure of a spell, with the step, the file and the
    // system's reason; a write that succeeds ends the spell.
    void WriteFailed(const QString &reason);

private:
    void Write(bool running);
    TReceiveSpeeds CurrentSpeeds() const;
    QByteArray QuotaMetrics();

    TMonitorSession &FSession;
    const IClock &FClock;
    TMetricsFile FFile;
    QTimer *FTimer = nullptr;
    TCounterFloor FFloor;
    QString FQuotaRulesFile;
    const IAppDayRecords *FAppRecords = nullptr;
    QString FQuotaErrorTold; // the rules file's error last logged
    TQuotaSums FQuotaSums;   // the caps' past days, kept between writes
};

} // namespace kelvora
