#pragma once
// The path to the target named in the settings ("path-target"), monitored in
// the background while the program runs with a metrics folder: its metrics go
// to <folder>/kelvora-path.prom, beside the traffic's kelvora.prom, at the
// same pace and written by the same rules (MetricsFile.h). The file goes with
// the monitor. A target whose name does not resolve (a desktop that starts before
// its network) is looked up again, at growing intervals, until it does.

#include "report/MetricsFile.h"
#include "trace/path/PathSession.h"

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

signals:
    // The first failure of a spell of writes, with its reason.
    void WriteFailed(const QString &reason);

private:
    std::shared_ptr<IResolver> FResolver;
    std::shared_ptr<IIcmpProbesFactory> FProbes;
    QString FTarget;
    TMetricsFile FFile;
    QTimer *FTimer = nullptr;
    std::unique_ptr<TPathSession> FSession;
    TPathSession::TLookUpRetry FRetry;
    bool FErrorTold = false;
    bool FLookUpFailureTold = false;
    QString FProblemTold; // why the probes do not go, as the log last said
};

} // namespace kelvora
