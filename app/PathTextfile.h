#pragma once
// The path to the target named in the settings ("path-target"), monitored in
// the background while the program runs with a metrics folder: its metrics go
// to <folder>/kelvora-path.prom, beside the traffic's kelvora.prom, at the
// same pace and replaced in one step the same way. The file goes with the
// monitor.

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace kelvora {

class IIcmpProbesFactory;
class IResolver;
class TPathSession;

class TPathTextfile : public QObject {
    Q_OBJECT
public:
    TPathTextfile(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpProbesFactory> probes,
                  const QString &target, const QString &folder, QObject *parent = nullptr);
    ~TPathTextfile() override;

    // Starts the monitor; writes every 15 s (the timer "PathTextfileTimer").
    void Start();
    void Write();

    QString FilePath() const { return FFilePath; }

private:
    std::shared_ptr<IResolver> FResolver;
    std::shared_ptr<IIcmpProbesFactory> FProbes;
    QString FTarget;
    QString FFilePath;
    QTimer *FTimer = nullptr;
    std::unique_ptr<TPathSession> FSession;
    bool FWritten = false;
    bool FFailing = false;
    bool FErrorTold = false;
};

} // namespace kelvora
