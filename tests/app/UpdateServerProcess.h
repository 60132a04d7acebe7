#pragma once
// The test update server (update_server.py) as a child process on 127.0.0.1.

#include <QProcess>
#include <QString>

namespace kelvora::testing {

class TUpdateServerProcess {
public:
    // Starts the server and reads its port; Port() stays 0 when it fails.
    TUpdateServerProcess()
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral("python3"), {QStringLiteral(KELVORA_UPDATE_SERVER_SCRIPT)});
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000))
            FPort = FProcess.readLine().trimmed().toInt();
    }
    ~TUpdateServerProcess()
    {
        FProcess.closeWriteChannel(); // the server ends when its input closes
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    int Port() const { return FPort; }
    // The server base whose answers the first path segment chooses.
    QString Url(const QString &mode) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(FPort).arg(mode); }

private:
    QProcess FProcess;
    int FPort = 0;
};

} // namespace kelvora::testing
