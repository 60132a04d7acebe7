#pragma once
// What the running monitor does with each tick after the session's poll,
// free of widgets: the data caps' check, the tray's state, and the metrics
// files for node_exporter. The caps and the tray go at most once a second
// (the caps' sums run over every record of a cycle, a tray host may redraw
// its tooltip on every change, and a speed that changes twice a second
// cannot be read); an edit of the caps' rules is checked at the next tick.
// The window shows what each tick hands it, and nothing else.

#include "run/OncePerSecond.h"
#include "stats/quota/QuotaLiveState.h"
#include "run/TrayState.h"
#include "run/TrayToolTip.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvora {

class IClock;
class IIcmpProbesFactory;
class INotifier;
class IQuotaCheck;
class IResolver;
class TMonitorSession;
class TPathOutageNotices;
class TPathTextfile;
class TTextfileExport;
class IAppDayRecords;

// What the window says about a tick.
struct TTickInput {
    QString SelectedCaption; // the connection chosen in the list; empty: none
    bool SpeedIcon = true;   // the tray icon shows the speed
};

// What changed for the tray at a tick; nothing on most ticks.
struct TTickOutcome {
    // The tick was the second's: the caps were checked, the tray summed.
    bool Due = false;
    // The tooltip, when what it says changed: the tray keeps the last one.
    std::optional<QString> ToolTip;
    // The meter's levels, when they changed: a panel redraws the icon on
    // every change. Both 0: the program's own icon.
    std::optional<TSpeedLevels> Icon;
    // The caps' mark, after each check of the caps.
    std::optional<TTrayMark> Mark;
};

class TMonitorRun : public QObject {
    Q_OBJECT
public:
    TMonitorRun(TMonitorSession &session, const IClock &clock, QObject *parent = nullptr);
    ~TMonitorRun() override;

    // The caps to check; none: no caps. They must outlive the run.
    void SetQuotas(IQuotaCheck *quotas) { FQuotas = quotas; }
    // The rules were edited: they are checked at the next tick.
    void QuotaRulesChanged() { FQuotaRulesChanged = true; }
    // Where each check of the caps leaves what it counts, for
    // `--check-quota` (QuotaLiveState.h), and the database the run counts
    // into; an empty file: nothing is written. A failed write is logged
    // once, until one works again.
    void SetQuotaLiveState(const QString &file, const QString &database);

    // The applications' records, whose totals kelvora.prom carries; set
    // before the metrics start. None: no such series.
    void SetAppRecords(const IAppDayRecords *records) { FAppRecords = records; }
    // The metrics files in folder (none when it is empty): kelvora.prom,
    // and kelvora-path.prom when a path target is named and the probes can
    // be made. A path target is monitored and watched without a folder too.
    // The path's outages are told through notifier (none: not told); it
    // must outlive the run.
    void StartMetrics(const QString &folder, const QString &pathTarget, std::shared_ptr<IResolver> resolver,
                      std::shared_ptr<IIcmpProbesFactory> probes, INotifier *notifier = nullptr);
    // The run's end, after the last save: the last write of the traffic's
    // file; the path's file goes.
    void FinishMetrics();
    TTextfileExport *TextfileExport() const { return FTextfile.get(); }
    TPathTextfile *PathTextfile() const { return FPath.get(); }

    TTickOutcome Tick(const TTickInput &input);

signals:
    // The uplinks listed, before each check of the caps, for the rules that
    // count them.
    void UplinksListed(const QStringList &uplinks);
    // A metrics file cannot be written: told once while any of them fails.
    void MetricsWriteFailed(const QString &reason);
    // The path target's log of outages and spells of latency changed
    // (PathTextfile()->Watch()).
    void PathWatchChanged();

private:
    void MetricsFailed(const QString &reason);
    void CheckQuotas();

    TMonitorSession &FSession;
    const IClock &FClock;
    IQuotaCheck *FQuotas = nullptr;
    bool FQuotaRulesChanged = false;
    QString FLiveStateFile;
    QString FLiveDatabase;
    bool FLiveStateFailed = false;
    bool FLiveStateHeldCaps = false; // the last write had caps in it
    // What the file last said, and when.
    std::vector<TQuotaLiveState::TCap> FLiveWritten;
    int64_t FLiveWrittenMs = 0;
    TOncePerSecond FPace;
    TSpeedMeter FMeter;
    TSpeedLevels FLevels; // what the icon shows
    TTrayToolTip FToolTip;
    std::unique_ptr<TTextfileExport> FTextfile;
    const IAppDayRecords *FAppRecords = nullptr;
    std::unique_ptr<TPathTextfile> FPath;
    std::unique_ptr<TPathOutageNotices> FPathNotices;
};

} // namespace kelvora
