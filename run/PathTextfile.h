#pragma once
// The path to the target named in the settings ("path-target"), monitored in
// the background while the program runs with a metrics folder: its metrics go
// to <folder>/kelvora-path.prom, beside the traffic's kelvora.prom, at the
// same pace and written by the same rules (MetricsFile.h). The file goes with
// the monitor. A target whose name does not resolve (a desktop that starts before
// its network) is looked up again, at growing intervals, until it does.
//
// A watch of the connection (PathWatch.h) reads the monitor's rounds as they
// settle, at the rounds' pace: its log of outages and spells of latency is
// here for the window and the notices, and its count of outages goes into
// the file. Without a folder there is no file, and the monitor runs for the
// watch alone.

#include "report/MetricsFile.h"
#include "trace/path/PathSession.h"
#include "trace/path/PathWatch.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace kelvora {

class IIcmpProbesFactory;
class IResolver;

class TPathTextfile : public QObject {
    Q_OBJECT
public:
    TPathTextfile(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpProbesFactory> probes,
                  const QString &target, const QString &folder, QObject *parent = nullptr);
    ~TPathTextfile() override;

    // Starts the monitor; writes every 15 s (the timer "PathTextfileTimer").
    void Start();
    void Write();

    QString FilePath() const { return FFile.Path(); }
    bool Failing() const { return FFile.Failing(); }
    // Before Start: the waits between look-ups of a name that does not resolve.
    void SetLookUpRetry(TPathSession::TLookUpRetry retry) { FRetry = retry; }
    // Before Start: the monitor's rounds, and what the watch counts as an outage.
    void SetOptions(TPathOptions options, TPathWatchOptions watch);

    const QString &Target() const { return FTarget; }
    const TPathWatch &Watch() const { return FWatch; }
    // Reads the rounds settled since the last look (the timer "PathWatchTimer").
    void TakeRounds();

signals:
    // The first failure of a spell of writes, with its reason.
    void WriteFailed(const QString &reason);
    // The watch's log changed: an outage or a spell began or ended.
    void WatchChanged();

private:
    void TakeRounds(const std::vector<TPathRoundResult> &rounds);

    std::shared_ptr<IResolver> FResolver;
    std::shared_ptr<IIcmpProbesFactory> FProbes;
    QString FTarget;
    QString FFolder;
    TMetricsFile FFile;
    QTimer *FTimer = nullptr;
    QTimer *FWatchTimer = nullptr;
    TPathOptions FOptions;
    TPathWatch FWatch;
    int64_t FOutageLogged = 0;    // the latest outage whose beginning the log has
    int64_t FOutageEndLogged = 0; // and whose end
    std::unique_ptr<TPathSession> FSession;
    TPathSession::TLookUpRetry FRetry;
    bool FErrorTold = false;
    bool FLookUpFailureTold = false;
    QString FProblemTold; // why the probes do not go, as the log last said
};

} // namespace kelvora
