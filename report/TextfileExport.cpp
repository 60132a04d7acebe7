/*
 * Gathers the session's address totals, current speeds and error counts, the data caps and the
 * applications' totals into one Prometheus text and hands it to FFile. Start begins a timer that
 * repeats the write, and WriteLast stops it and writes once more. The counter floor, the caps'
 * sums and the last logged rules error live on between writes.
 */
#include "report/TextfileExport.h"

#include "stats/AppDayRecords.h"
#include "report/AppReport.h"
#include "platform/interfaces/Clock.h"
#include "platform/system/FileOperations.h"
#include "platform/interfaces/LogAreas.h"
#include "stats/MonitorSession.h"
#include "stats/quota/QuotaFiles.h"
#include "stats/quota/QuotaUsage.h"

#include <QFile>
#include <QTimer>

#include <unordered_set>

namespace kelvora {

TTextfileExport::TTextfileExport(TMonitorSession &session, const IClock &clock, const QString &folder, QObject *parent)
    : QObject(parent)
    , FSession(session)
    , FClock(clock)
    , FFile(folder, QStringLiteral("kelvora.prom"))
    , FQuotaRulesFile(QuotaRulesFileIn(QuotaConfigFolderFromEnvironment()))
{
    setObjectName(QStringLiteral("TextfileExport"));
}

// The floor has to be read before the first Write, which replaces the file it comes from. Calling
// Start again reuses the timer, so the timeout is not connected twice.
void TTextfileExport::Start()
{
    FFile.RemoveAbandonedTemporaries();
    // What an earlier run wrote is what Prometheus has seen.
    if (const auto earlier = ReadWholeFile(QFile::encodeName(FFile.Path()).toStdString()))
        FFloor = CounterFloorOf(QByteArray(earlier->Data.get(), static_cast<qsizetype>(earlier->Size)));
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("TextfileTimer"));
        FTimer->setInterval(IntervalMs);
        connect(FTimer, &QTimer::timeout, this, [this] { Write(true); });
    }
    FTimer->start();
    Write(true);
}

void TTextfileExport::WriteLast()
{
    // Stopped first, so that a later timeout cannot put speeds back into the file. Without Start
    // there is no timer, but the write still happens.
    if (FTimer)
        FTimer->stop();
    Write(false);
}

TReceiveSpeeds TTextfileExport::CurrentSpeeds() const
{
    TReceiveSpeeds speeds;
    const int32_t today = FClock.Today();
    for (const TConnectionRow &row : FSession.Snapshot()) {
        // An address listed on several interfaces has one record: it counts once.
        if (speeds.contains(row.Info.Address))
            continue;
        const TTraficStatistic *stat = FSession.StatisticManager().Find(row.Info.Address, today);
        // An address without a record or samples today is still listed, at 0; so just after
        // midnight it reads 0 until the new day has a sample.
        speeds[row.Info.Address] = stat && !stat->Samples.empty() ? stat->Samples.back() : 0;
    }
    return speeds;
}

QByteArray TTextfileExport::QuotaMetrics()
{
    const auto rules = LoadQuotaRules(FQuotaRulesFile);
    if (!rules) {
        const QString error = rules.Error().Text();
        // The same error at four writes a minute is logged once; a changed text is logged again,
        // as is the same one after a good read has cleared it.
        if (error != FQuotaErrorTold)
            qCWarning(lcReport, "the data caps are left out of the metrics file: %s", qUtf8Printable(error));
        FQuotaErrorTold = error;
        return {};
    }
    FQuotaErrorTold.clear();
    std::vector<TQuotaState> states;
    // Read once, so that all caps in one write are measured against the same day and time.
    const int32_t today = FClock.Today();
    const int64_t nowMs = FClock.WallTimeMs();
    FQuotaSums.KeepPlaces(rules->size());
    for (size_t place = 0; place < rules->size(); ++place) {
        const TQuotaRule &rule = (*rules)[place];
        states.push_back(
            {rule, FQuotaSums.UsageAt(place, rule, FSession.StatisticManager(), today, nowMs), std::nullopt, 0});
    }
    return QuotaPrometheusText(states);
}

void TTextfileExport::Write(bool running)
{
    const QByteArray text =
        PrometheusText(AddressTotals(FSession.StatisticManager()), running ? CurrentSpeeds() : TReceiveSpeeds{},
                       {FSession.PollErrors(), FSession.SaveErrors()}, &FFloor)
        + QuotaMetrics() + (FAppRecords ? AppPrometheusText(FAppRecords->Totals()) : QByteArray());
    const QString failure = FFile.Write(text);
    // An empty text can also mean a failure already told in this spell; Failing() tells the two
    // apart.
    if (!failure.isEmpty())
        emit WriteFailed(failure);
}

} // namespace kelvora
