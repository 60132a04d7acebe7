#include "run/PathTextfile.h"

#include "trace/IpAddressText.h"
#include "platform/interfaces/LogAreas.h"
#include "trace/path/PathMetrics.h"
#include "trace/path/PathSession.h"
#include "report/TextfileExport.h"

#include <QTimer>

namespace kelvora {

TPathTextfile::TPathTextfile(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpProbesFactory> probes,
                             const QString &target, const QString &folder, QObject *parent)
    : QObject(parent)
    , FResolver(std::move(resolver))
    , FProbes(std::move(probes))
    , FTarget(target)
    , FFolder(folder)
    , FFile(folder, QStringLiteral("kelvora-path.prom"))
{}

// Round-trip times and losses are only true while they are measured: a file
// left behind would pass for a path that stands still. The traffic's file
// stays, its totals being true after the end too.
TPathTextfile::~TPathTextfile()
{
    if (!FFolder.isEmpty())
        FFile.RemoveWritten();
}

void TPathTextfile::SetOptions(TPathOptions options, TPathWatchOptions watch)
{
    FOptions = options;
    FWatch = TPathWatch(watch);
}

void TPathTextfile::TakeRounds()
{
    if (!FSession)
        return;
    const TPathSession::TView view = FSession->View();
    if (view.Snapshot)
        TakeRounds(*view.Snapshot->Settled);
}

void TPathTextfile::TakeRounds(const std::vector<TPathRoundResult> &rounds)
{
    if (!FWatch.Take(rounds))
        return;
    // The journal keeps the outages after the window and its log are gone:
    // each said when it begins and when it ends, once.
    for (const TPathEvent &event : FWatch.Events()) {
        if (event.Kind != TPathEventKind::Outage)
            continue;
        if (event.Id > FOutageLogged) {
            FOutageLogged = event.Id;
            qCWarning(lcReport,
                      "the path target %s does not answer (outage %lld); the farthest hop that answers: %d (%s)",
                      qUtf8Printable(FTarget), static_cast<long long>(FWatch.Outages()), event.Hop,
                      qUtf8Printable(event.Hop ? AddressText(event.HopAddress) : QStringLiteral("none")));
        }
        if (event.End && event.Id > FOutageEndLogged) {
            FOutageEndLogged = event.Id;
            qCInfo(lcReport, "the path target %s answers again after an outage of %lld ms", qUtf8Printable(FTarget),
                   static_cast<long long>(event.Duration()->count()));
        }
    }
    emit WatchChanged();
}

void TPathTextfile::Start()
{
    if (!FFolder.isEmpty())
        FFile.RemoveAbandonedTemporaries();
    FSession = std::make_unique<TPathSession>(FResolver, FProbes, FTarget, FOptions, FRetry);
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("PathTextfileTimer"));
    FTimer->setInterval(TTextfileExport::IntervalMs);
    connect(FTimer, &QTimer::timeout, this, [this] { Write(); });
    FTimer->start();
    FWatchTimer = new QTimer(this);
    FWatchTimer->setObjectName(QStringLiteral("PathWatchTimer"));
    FWatchTimer->setInterval(FOptions.EffectiveIntervalMs());
    connect(FWatchTimer, &QTimer::timeout, this, [this] { TakeRounds(); });
    FWatchTimer->start();
}

void TPathTextfile::Write()
{
    if (!FSession)
        return;
    const TPathSession::TView view = FSession->View();
    if (view.LookingUpAgain) {
        // Said once however often the look-up fails, and once when it no
        // longer does; no file meanwhile.
        if (!FLookUpFailureTold)
            qCWarning(lcReport, "the path to %s is not monitored yet, its name is looked up again: %s",
                      qUtf8Printable(FTarget), qUtf8Printable(view.Error));
        FLookUpFailureTold = true;
        return;
    }
    if (FLookUpFailureTold && view.Error.isEmpty()) {
        qCInfo(lcReport, "the name %s resolves now: its path is monitored", qUtf8Printable(FTarget));
        FLookUpFailureTold = false;
    }
    if (!view.Error.isEmpty()) {
        // A target that does not resolve or no right to send ICMP: said once
        // in the log, and no file that would pass for a silent path.
        if (!FErrorTold)
            qCWarning(lcReport, "the path to %s is not monitored: %s", qUtf8Printable(FTarget),
                      qUtf8Printable(view.Error));
        FErrorTold = true;
        return;
    }
    if (!view.Snapshot)
        return;
    const QString problem = QString::fromStdString(view.Snapshot->SendError);
    if (!problem.isEmpty() && problem != FProblemTold)
        qCWarning(lcReport, "the path monitor's probes to %s do not go: %s", qUtf8Printable(FTarget),
                  qUtf8Printable(problem));
    FProblemTold = problem;
    TakeRounds(*view.Snapshot->Settled);
    if (FFolder.isEmpty())
        return;
    const QString failure = FFile.Write(PathPrometheusText(FTarget, *view.Snapshot, FWatch.Outages()));
    if (!failure.isEmpty())
        emit WriteFailed(failure);
}

} // namespace kelvora
