// A link's NetworkManager connection marked metered, against NetworkManager's
// objects as a fake of tests/lib serves them on a private bus (no
// NetworkManager runs here): the mark written with every other setting kept
// in its type, the device asked to take it, a connection marked already left
// alone, and each failure told with its reason.

#include "platform/desktop/NetworkManagerMetered.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kelvora;

namespace {

// Drives TNetworkManagerMetered against a scripted NetworkManager on a private D-Bus bus and
// judges it from two sides: the error text given to the callback, and the calls the fake writes to
// its log. SetUp starts the bus, then the client connection, then the object under test. Tests
// start the server themselves, so its absence can be tested too. Mark turns the asynchronous
// answer into a return value and Calls reads the log back. TearDown goes in reverse, because the
// server and the connection both depend on the bus.
class NetworkManagerMetered : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString failure = privateBus.Start(QStringLiteral(KELVORA_SESSION_BUS_CONF));
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(privateBus.Address(), busName));
        ASSERT_TRUE(bus->isConnected()) << qPrintable(bus->lastError().message());
        metered = std::make_unique<TNetworkManagerMetered>(*bus);
    }
    void TearDown() override
    {
        metered.reset();
        bus.reset();
        // Qt keeps connections by name, and connecting again under a known name returns the old
        // one. Without this the next test would get a connection to a bus that has been stopped.
        QDBusConnection::disconnectFromBus(busName);
        StopServer();
        privateBus.Stop();
    }
    // The arguments describe the devices to serve, such as "wlan0" or "eth1=metered". A started
    // process is not yet a ready one, so this also waits until the service name is on the bus.
    void StartServer(const QStringList &links)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake joins the bus named by its environment, so this puts it on the private bus
        // instead of the desktop's session.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), privateBus.Address());
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(KELVORA_FAKE_NETWORK_MANAGER), LogPath()} + links);
        ASSERT_TRUE(server.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value();
            },
            20000))
            << "the fake NetworkManager did not come";
    }
    // Returns at once if the test started no server. Otherwise it asks politely, kills after five
    // seconds, and waits again so that the process has ended before the bus is stopped.
    void StopServer()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
    QString LogPath() const { return dir.filePath(QStringLiteral("nm.jsonl")); }
    QList<QJsonObject> Calls() const
    {
        QList<QJsonObject> calls;
        QFile file(LogPath());
        // No log file means no calls yet, which is an empty list and not an error.
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        while (!file.atEnd())
            if (const QByteArray line = file.readLine().trimmed(); !line.isEmpty())
                calls.append(QJsonDocument::fromJson(line).object());
        return calls;
    }
    // The answer of one mark.
    QString Mark(const QString &link)
    {
        // The optional separates "not answered yet" from an empty answer, which means success.
        std::optional<QString> answer;
        metered->MarkMetered(link, [&](const QString &error) { answer = error; });
        // qWaitFor runs the event loop, without which the D-Bus replies would not be delivered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) << "no answer for " << qPrintable(link);
        // The fallback is not empty, so a timeout cannot be mistaken for success.
        return answer.value_or(QStringLiteral("no answer"));
    }

    QTemporaryDir dir;
    kelvora::testing::TPrivateSessionBus privateBus;
    QString busName = QStringLiteral("nm-test-bus");
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<TNetworkManagerMetered> metered;
    QProcess server;
};

TEST_F(NetworkManagerMetered, TheLinksConnectionIsMarkedWithEveryOtherSettingKept)
{
    StartServer({QStringLiteral("wlan0"), QStringLiteral("eth1=metered")});
    EXPECT_EQ(Mark(QStringLiteral("wlan0")), QString());
    // Another process writes the log, so the test waits for two entries. The exact count
    // afterwards shows that there is no third.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls().size() >= 2; }, 10000));
    const QList<QJsonObject> calls = Calls();
    ASSERT_EQ(calls.size(), 2);
    const QJsonObject &update = calls[0];
    EXPECT_EQ(update.value("call").toString(), "Update2");
    EXPECT_EQ(update.value("link").toString(), "wlan0");
    // Update2 replaces the whole profile, so a setting left out of it would be lost. The id and
    // the IPv4 method stand for what must survive.
    const QJsonObject settings = update.value("settings").toObject();
    EXPECT_EQ(settings.value("connection").toObject().value("metered").toInt(), TNetworkManagerMetered::MeteredYes);
    EXPECT_EQ(settings.value("connection").toObject().value("id").toString(), "wlan0");
    EXPECT_EQ(settings.value("ipv4").toObject().value("method").toString(), "auto");
    // Written back in NetworkManager's own types: the SSID as bytes, the
    // metered mark as int32, the DNS servers as uint32s.
    const QJsonObject kinds = update.value("kinds").toObject();
    // JSON does not keep D-Bus types, so the fake logs them separately: "y" is a byte, "u" a
    // uint32 and "a{sv}" a map from strings to variants.
    EXPECT_EQ(kinds.value("802-11-wireless").toObject().value("ssid").toString(), "y");
    EXPECT_EQ(kinds.value("ipv4").toObject().value("dns").toString(), "u");
    EXPECT_EQ(kinds.value("ipv4").toObject().value("address-data").toString(), "a{sv}");
    EXPECT_EQ(kinds.value("connection").toObject().value("metered").toString(), "Int32");
    // The device is asked after the profile is written. In the other order it would take up the
    // old settings.
    EXPECT_EQ(calls[1].value("call").toString(), "Reapply");
    EXPECT_EQ(calls[1].value("link").toString(), "wlan0");

    // Marked already: nothing written.
    EXPECT_EQ(Mark(QStringLiteral("eth1")), QString());
    EXPECT_EQ(Calls().size(), 2);
}

TEST_F(NetworkManagerMetered, EachFailureIsToldWithItsReason)
{
    // Must come before StartServer, as it tests a bus without the service. The text says that
    // NetworkManager is not running.
    EXPECT_EQ(Mark(QStringLiteral("wlan0")), QStringLiteral("NetworkManager не запущен"));
    StartServer({QStringLiteral("wwan0=inactive")});
    // The device exists but has nothing active to mark; the text says that wwan0 has no active
    // NetworkManager connection.
    EXPECT_EQ(Mark(QStringLiteral("wwan0")), QStringLiteral("у wwan0 нет активного подключения NetworkManager"));
    // Here the service's own error is passed on behind a prefix.
    EXPECT_EQ(Mark(QStringLiteral("eth9")), QStringLiteral("NetworkManager: No device found for the requested iface."));
    // None of the three attempts got as far as writing a profile or asking a device to take one.
    EXPECT_TRUE(Calls().isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    // Waiting for D-Bus replies needs an application object, so it is made before the tests run
    // and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
