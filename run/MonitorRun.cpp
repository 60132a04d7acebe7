#include "run/MonitorRun.h"

#include "platform/interfaces/Clock.h"
#include "stats/MonitorSession.h"
#include "platform/interfaces/LogAreas.h"
#include "run/PathOutageNotices.h"
#include "run/PathTextfile.h"
#include "stats/quota/QuotaLiveState.h"

#include <algorithm>
#include "run/QuotaCheck.h"
#include "report/TextfileExport.h"

#include <utility>

namespace kelvora {

TMonitorRun::TMonitorRun(TMonitorSession &session, const IClock &clock, QObject *parent)
    : QObject(parent)
    , FSession(session)
    , FClock(clock)
{
    setObjectName(QStringLiteral("MonitorRun"));
}

TMonitorRun::~TMonitorRun() = default;

void TMonitorRun::StartMetrics(const QString &folder, const QString &pathTarget, std::shared_ptr<IResolver> resolver,
                               std::shared_ptr<IIcmpProbesFactory> probes, INotifier *notifier)
{
    // Children, so that tests find their timers; owned here, so that they
    // go before the session. Without a folder the path target is still
    // watched, for the window and the notices.
    if (!folder.isEmpty()) {
        FTextfile = std::make_unique<TTextfileExport>(FSession, FClock, folder, this);
        connect(FTextfile.get(), &TTextfileExport::WriteFailed, this, &TMonitorRun::MetricsFailed);
        FTextfile->SetAppRecords(FAppRecords);
        FTextfile->Start();
    }
    if (pathTarget.trimmed().isEmpty() || !resolver || !probes)
        return;
    FPath = std::make_unique<TPathTextfile>(std::move(resolver), std::move(probes), pathTarget.trimmed(), folder, this);
    connect(FPath.get(), &TPathTextfile::WriteFailed, this, &TMonitorRun::MetricsFailed);
    if (notifier)
        FPathNotices = std::make_unique<TPathOutageNotices>(*notifier);
    connect(FPath.get(), &TPathTextfile::WatchChanged, this, [this] {
        if (FPathNotices)
            FPathNotices->Update(FPath->Target(), FPath->Watch(),
                                 {std::chrono::steady_clock::now(), QDateTime::currentDateTime()});
        emit PathWatchChanged();
    });
    FPath->Start();
}

void TMonitorRun::FinishMetrics()
{
    if (FTextfile)
        FTextfile->WriteLast();
    FPath.reset();
}

// Both files usually live in one folder: one that cannot be written is told
// once, not once per file.
void TMonitorRun::MetricsFailed(const QString &reason)
{
    const int failing = int(FTextfile && FTextfile->Failing()) + int(FPath && FPath->Failing());
    if (failing == 1)
        emit MetricsWriteFailed(reason);
}

TTickOutcome TMonitorRun::Tick(const TTickInput &input)
{
    const uint32_t now = FClock.TickCount();
    const bool edited = std::exchange(FQuotaRulesChanged, false);
    if (!FPace.Due(now)) {
        if (!edited)
            return {};
        FPace.Restart(now);
    }
    TTickOutcome outcome;
    outcome.Due = true;
    const TTraySums sums = TraySums(FSession.Snapshot(), FSession.StatisticManager(), FClock.Today(),
                                    input.SelectedCaption, &FSession.RecentSpeeds());
    static const std::vector<TQuotaState> noQuotas;
    if (FQuotas) {
        emit UplinksListed(sums.Uplinks);
        CheckQuotas();
        outcome.Mark = TrayMarkOf(FQuotas->States());
    }
    TSpeedLevels levels = FMeter.Update(sums.UplinkInOctets, sums.UplinkOutOctets, now);
    if (!input.SpeedIcon)
        levels = {};
    if (levels != FLevels) {
        FLevels = levels;
        outcome.Icon = levels;
    }
    outcome.ToolTip = FToolTip.Update(sums, FQuotas ? FQuotas->States() : noQuotas);
    return outcome;
}

void TMonitorRun::SetQuotaLiveState(const QString &file, const QString &database)
{
    FLiveStateFile = file;
    FLiveDatabase = database;
    FLiveWritten.clear();
    FLiveWrittenMs = 0; // written at the next check
}

void TMonitorRun::CheckQuotas()
{
    FQuotas->Check(FSession.StatisticManager(), FClock);
    const std::vector<TQuotaState> &states = FQuotas->States();
    // With no caps, nothing to tell the check once it has been told so.
    if (FLiveStateFile.isEmpty() || (states.empty() && !FLiveStateHeldCaps))
        return;
    // Written again when a figure in it changes, and otherwise only often
    // enough to stay fresh for a check: not a new file every second for
    // nobody.
    std::vector<TQuotaLiveState::TCap> caps;
    caps.reserve(states.size());
    for (const TQuotaState &state : states)
        caps.push_back({state.Rule.Name, state.Usage.Cycle.FirstDay, state.Usage.LimitBytes, state.Usage.UsedBytes});
    const auto same = [](const TQuotaLiveState::TCap &a, const TQuotaLiveState::TCap &b) {
        return a.Name == b.Name && a.CycleFirstDay == b.CycleFirstDay && a.LimitBytes == b.LimitBytes
            && a.UsedBytes == b.UsedBytes;
    };
    constexpr int64_t RefreshMs = QuotaLiveStateFreshMs / 3; // well inside what a check takes for fresh
    const int64_t nowMs = FClock.WallTimeMs();
    const bool unchanged = !FLiveStateFailed && caps.size() == FLiveWritten.size()
        && std::equal(caps.begin(), caps.end(), FLiveWritten.begin(), same);
    if (unchanged && FLiveWrittenMs != 0 && nowMs >= FLiveWrittenMs && nowMs - FLiveWrittenMs < RefreshMs)
        return;
    const auto written = WriteQuotaLiveState(FLiveStateFile, FLiveDatabase, states, nowMs);
    if (!written && !FLiveStateFailed)
        qCWarning(lcApp, "%s", qUtf8Printable(written.Error().Text()));
    FLiveStateFailed = !written;
    FLiveStateHeldCaps = !states.empty();
    FLiveWritten = std::move(caps);
    FLiveWrittenMs = nowMs;
}

} // namespace kelvora
