#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon on a socket in a
// temporary folder, with the tests' configuration (tests/lib/session-bus.conf,
// whose path the test target defines as KELVORA_SESSION_BUS_CONF). Its only
// service folder is the test's own, empty one: with Debian's configuration,
// asking for a name nobody holds would start whatever notification server
// or portal the machine has installed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace kelvora::testing {

class TPrivateSessionBus {
public:
    TPrivateSessionBus() = default;
    TPrivateSessionBus(const TPrivateSessionBus &) = delete;
    TPrivateSessionBus &operator=(const TPrivateSessionBus &) = delete;
    ~TPrivateSessionBus() { Stop(); }

    // Starts the daemon and waits for its address; the reason when it fails,
    // else an empty text.
    QString Start(const QString &configFile)
    {
        if (!FDir.isValid())
            return QStringLiteral("no temporary folder: ") + FDir.errorString();
        QFile config(configFile);
        if (!config.open(QIODevice::ReadOnly))
            return configFile + QStringLiteral(": ") + config.errorString();
        const QString servicesDir = FDir.filePath(QStringLiteral("services"));
        if (!QDir().mkpath(servicesDir))
            return QStringLiteral("cannot make ") + servicesDir;
        QFile ownConfig(FDir.filePath(QStringLiteral("bus.conf")));
        if (!ownConfig.open(QIODevice::WriteOnly))
            return ownConfig.fileName() + QStringLiteral(": ") + ownConfig.errorString();
        ownConfig.write(config.readAll().replace("@SERVICE_DIR@", servicesDir.toUtf8()));
        ownConfig.close();
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + ownConfig.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"),
                       QStringLiteral("--address=unix:path=") + FDir.filePath(QStringLiteral("bus")),
                       QStringLiteral("--print-address=1")});
        if (!FDaemon.waitForStarted(10000))
            return QStringLiteral("dbus-daemon: ") + FDaemon.errorString();
        if (!QTest::qWaitFor([&] { return FDaemon.canReadLine(); }, 10000))
            return QStringLiteral("the bus gave no address");
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
        return {};
    }

    void Stop()
    {
        if (FDaemon.state() == QProcess::NotRunning)
            return;
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(5000))
            FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }

    const QString &Address() const { return FAddress; }
    // A folder of the test's own, removed with the bus.
    QString FilePath(const QString &name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FAddress;
};

} // namespace kelvora::testing
