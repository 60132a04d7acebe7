#include "run/PathTextfile.h"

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
    , FFile(folder, QStringLiteral("kelvora-path.prom"))
{}

// Round-trip times and losses are only true while they are measured: a file
// left behind would pass for a path that stands still. The traffic's file
// stays, its totals being true after the end too.
TPathTextfile::~TPathTextfile()
{
    FFile.RemoveWritten();
}

void TPathTextfile::Start()
{
    FFile.RemoveAbandonedTemporaries();
    FSession = std::make_unique<TPathSession>(FResolver, FProbes, FTarget, TPathOptions{}, FRetry);
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("PathTextfileTimer"));
    FTimer->setInterval(TTextfileExport::IntervalMs);
    connect(FTimer, &QTimer::timeout, this, [this] { Write(); });
    FTimer->start();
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
    const QString failure = FFile.Write(PathPrometheusText(FTarget, *view.Snapshot));
    if (!failure.isEmpty())
        emit WriteFailed(failure);
}

} // namespace kelvora
