// Notices sent to a notification server on a private session bus: what the
// server gets (name, hints with their D-Bus types, the picture, replacement,
// actions),
// what a click on a notice brings back, and what a missing or silent server
// leaves the caller with.

#include "platform/desktop/DesktopNotifier.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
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

class DesktopNotifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString failure = sessionBus.Start(QStringLiteral(KELVORA_SESSION_BUS_CONF));
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
        address = sessionBus.Address();
        busName = QStringLiteral("test-bus-%1").arg(++busCount);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, busName));
        ASSERT_TRUE(bus->isConnected()) << qPrintable(bus->lastError().message());
    }

    void TearDown() override
    {
        notifier.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(busName);
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(5000);
        }
        sessionBus.Stop();
    }

    // The fake server of tests/lib, with its options; waits until it holds
    // the name.
    void StartServer(const QStringList &options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The server is a process of its own and finds the private bus through this variable; the
        // rest of the environment is passed on unchanged.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(KELVORA_NOTIFICATION_SERVER), LogPath()} + options);
        ASSERT_TRUE(server.waitForStarted(10000));
        // Having started is not enough: a notice sent before the server owns the name could come
        // back as ServiceUnknown.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
            },
            20000))
            << "the notification server did not come";
    }

    TDesktopNotifier &Notifier(int timeoutMs = 5000)
    {
        // Made on first use, so the timeout counts only in the first call of a test. Send calls
        // this with the default, and a test that wants another limit has to ask for the notifier
        // before it sends.
        if (!notifier)
            notifier = std::make_unique<TDesktopNotifier>(*bus, timeoutMs);
        return *notifier;
    }

    QString LogPath() const { return dir.filePath(QStringLiteral("notices.jsonl")); }

    // The notices the server has taken, in order.
    QList<QJsonObject> Taken() const
    {
        QList<QJsonObject> notices;
        QFile file(LogPath());
        // The log does not exist until the server has written it, which counts as no notices yet.
        if (!file.open(QIODevice::ReadOnly))
            return notices;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                notices.append(QJsonDocument::fromJson(line).object());
        }
        return notices;
    }

    bool WaitTaken(qsizetype count) const
    {
        // qWaitFor keeps the event loop running, so replies and signals for the notifier are
        // handled during the wait. Blocking here would hold back a notice that waits for an
        // earlier reply.
        return QTest::qWaitFor([&] { return Taken().size() >= count; }, 10000);
    }

    // Sends a notice; the reason lands in notShown if no server takes it.
    void Send(const QString &key, TNoticeUrgency urgency = TNoticeUrgency::Normal)
    {
        // The key becomes part of the summary, which lets a test tell from the log whose notice it
        // is reading.
        Notifier().Send({key, QStringLiteral("Лимит «%1»").arg(key), QStringLiteral("Израсходовано 80%"), urgency},
                        [this](const QString &reason) { notShown.append(reason); });
    }

    static inline int busCount = 0;
    QTemporaryDir dir;
    kelvora::testing::TPrivateSessionBus sessionBus;
    QProcess server;
    QString address;
    QString busName;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<TDesktopNotifier> notifier;
    QStringList notShown;
};

struct TUrgencyCase {
    TNoticeUrgency urgency;
    int byte;
};

// Joins the parameter to the same fixture, so that the cases share its bus, server and helpers.
class DesktopNotifierUrgency : public DesktopNotifier, public ::testing::WithParamInterface<TUrgencyCase> {};

TEST_P(DesktopNotifierUrgency, TheServerGetsTheProgramsNameTextsAndHintsWithTheirTypes)
{
    StartServer();
    Send(QStringLiteral("Мобильный"), GetParam().urgency);
    ASSERT_TRUE(WaitTaken(1));
    const QJsonObject notice = Taken().at(0);
    EXPECT_EQ(notice.value("app_name").toString(), QStringLiteral("Kelvora"));
    EXPECT_EQ(notice.value("replaces_id").toInt(), 0);
    EXPECT_EQ(notice.value("summary").toString(), QStringLiteral("Лимит «Мобильный»"));
    EXPECT_EQ(notice.value("body").toString(), QStringLiteral("Израсходовано 80%"));
    const QJsonObject hints = notice.value("hints").toObject();
    EXPECT_EQ(hints.value("urgency").toObject().value("type").toString(), QStringLiteral("y"));
    EXPECT_EQ(hints.value("urgency").toObject().value("value").toInt(), GetParam().byte);
    // The installed desktop file's name without ".desktop", as servers look it up.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(KELVORA_DESKTOP_FILE)));
    EXPECT_EQ(hints.value("desktop-entry").toObject().value("value").toString(),
              QFileInfo(QStringLiteral(KELVORA_DESKTOP_FILE)).completeBaseName());
    EXPECT_EQ(hints.value("category").toObject().value("value").toString(), QStringLiteral("network"));
    EXPECT_TRUE(notShown.isEmpty()) << qPrintable(notShown.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Urgency, DesktopNotifierUrgency,
                         ::testing::Values(TUrgencyCase{TNoticeUrgency::Normal, 1},
                                           TUrgencyCase{TNoticeUrgency::Critical, 2}));

// The picture goes as the image-data hint that servers draw without an icon
// theme: its size, rows and straight RGBA bytes as the server reads them,
// from an image of another format (premultiplied, as Qt paints) and of a
// width whose rows are not a power of two.
TEST_F(DesktopNotifier, ThePictureGoesAsImageDataInStraightRgba)
{
    QImage image(5, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 120, 230));
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(4, 2, QColor(0, 255, 0, 128));
    StartServer();
    Notifier().SetImage(image);
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(1));
    const QJsonObject hint = Taken().at(0).value("hints").toObject().value("image-data").toObject();
    ASSERT_EQ(hint.value("type").toString(), QStringLiteral("(iiibiiay)"));
    const QJsonArray v = hint.value("value").toArray();
    ASSERT_EQ(v.size(), 7);
    EXPECT_EQ(v.at(0).toInt(), 5);
    EXPECT_EQ(v.at(1).toInt(), 3);
    const int stride = v.at(2).toInt();
    EXPECT_GE(stride, 5 * 4);
    EXPECT_EQ(v.at(3).toInt(), 1) << "has alpha";
    EXPECT_EQ(v.at(4).toInt(), 8);
    EXPECT_EQ(v.at(5).toInt(), 4);
    const QByteArray data = QByteArray::fromBase64(v.at(6).toString().toLatin1());
    ASSERT_EQ(data.size(), stride * 3);
    const auto px = [&](int x, int y) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData()) + y * stride + x * 4;
        return QList<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (QList<int>{255, 0, 0, 255}));
    EXPECT_EQ(px(2, 1), (QList<int>{10, 120, 230, 255}));
    const QList<int> half = px(4, 2);
    EXPECT_EQ(half.at(0), 0);
    EXPECT_GE(half.at(1), 250) << "the colour as it is, not darkened by its alpha";
    EXPECT_EQ(half.at(2), 0);
    EXPECT_EQ(half.at(3), 128);
}

TEST_F(DesktopNotifier, WithoutAPictureOnlyTheIconsNameGoes)
{
    StartServer();
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(1));
    EXPECT_EQ(Taken().at(0).value("app_icon").toString(), QStringLiteral("kelvora"));
    EXPECT_FALSE(Taken().at(0).value("hints").toObject().contains("image-data"));
}

// The second notice of a key is sent before the server has answered the
// first: it waits for the first's id, so that it still replaces it.
TEST_F(DesktopNotifier, ANoticeReplacesTheLastOneOfItsKeyAndNoOther)
{
    StartServer();
    Send(QStringLiteral("A"));
    Send(QStringLiteral("A"), TNoticeUrgency::Critical);
    Send(QStringLiteral("B"));
    // Waits for all three and assumes nothing about their order in the log, as the second notice
    // of A is held until the first is answered and B may overtake it.
    ASSERT_TRUE(WaitTaken(3));
    QJsonObject a1, a2, b;
    for (const QJsonObject &notice : Taken()) {
        const int urgency = notice.value("hints").toObject().value("urgency").toObject().value("value").toInt();
        if (notice.value("summary").toString().contains(QStringLiteral("«B»")))
            b = notice;
        else
            (urgency == 1 ? a1 : a2) = notice;
    }
    const int first = a1.value("id").toInt();
    EXPECT_NE(first, 0);
    EXPECT_EQ(a1.value("replaces_id").toInt(), 0);
    // If the server gave the first notice the id 1, the second has to carry replaces_id 1, while B
    // carries 0 and gets an id of its own.
    EXPECT_EQ(a2.value("replaces_id").toInt(), first);
    EXPECT_EQ(b.value("replaces_id").toInt(), 0);
    EXPECT_NE(b.value("id").toInt(), first);
    EXPECT_TRUE(notShown.isEmpty());
}

TEST_F(DesktopNotifier, AServerWithActionsGetsADefaultActionWhoseClickComesBackWithTheKey)
{
    StartServer({QStringLiteral("--click")});
    QStringList clicked;
    // Set before the notice is sent, so that the handler is in place however soon the click comes.
    Notifier().SetActivated([&](const QString &key) { clicked.append(key); });
    Send(QStringLiteral("Мобильный"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.isEmpty(); }, 10000)) << "no click came back";
    EXPECT_EQ(clicked, QStringList{QStringLiteral("Мобильный")});
    const QJsonArray actions = Taken().at(0).value("actions").toArray();
    // The protocol lists actions in pairs of key and label, so one action makes two strings. The
    // key "default" is the one for a click on the notice itself.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0).toString(), QStringLiteral("default"));
}

TEST_F(DesktopNotifier, AServerWithoutActionsGetsNone)
{
    // The server names only "body" among its capabilities, so the notifier has to find that out
    // and leave the actions away.
    StartServer({QStringLiteral("--capabilities"), QStringLiteral("body")});
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(1));
    EXPECT_TRUE(Taken().at(0).value("actions").toArray().isEmpty());
}

// A server that restarts numbers its notices anew: the next notice of a key
// shown by the old one is a new notice, and never replaces the notice that
// another program got the old id for from the new server.
TEST_F(DesktopNotifier, AfterTheServerRestartsNoOldIdIsReplaced)
{
    StartServer();
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(1));
    const int oldId = Taken().at(0).value("id").toInt();
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    const auto hasServer = [&] {
        return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasServer(); }, 10000));
    StartServer();
    // Another program's notice on the new server, which starts its ids anew.
    QDBusMessage other = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    other << QStringLiteral("other") << 0u << QString() << QStringLiteral("Другая программа") << QString()
          << QStringList() << QVariantMap() << -1;
    const QDBusMessage answer = bus->call(other);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << qPrintable(answer.errorMessage());
    ASSERT_EQ(answer.arguments().at(0).toUInt(), uint(oldId)) << "the new server gave the old id to the other";
    // The change of owner came before the answers above; it is dispatched here.
    QCoreApplication::processEvents();
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(3));
    const QJsonObject again = Taken().at(2);
    EXPECT_EQ(again.value("summary").toString(), QStringLiteral("Лимит «A»"));
    EXPECT_EQ(again.value("replaces_id").toInt(), 0) << "the old server's id went to the new one";
    EXPECT_NE(again.value("id").toInt(), oldId);
    EXPECT_TRUE(notShown.isEmpty()) << qPrintable(notShown.join('\n'));
}

// A bus with no server on it, a bus that is gone, and a server that never
// answers: the notice is told back as not shown, after Send has returned,
// with the bus's reason; and a server that comes later is found.
TEST_F(DesktopNotifier, NoServerOnTheBusIsToldBackAfterSendReturnsAndALaterServerIsFound)
{
    Send(QStringLiteral("A"));
    // The event loop has not run since Send, so an empty list shows that the failure is not told
    // from inside the call.
    EXPECT_TRUE(notShown.isEmpty()) << "told before Send returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notShown.isEmpty(); }, 10000));
    EXPECT_TRUE(notShown.at(0).contains(QStringLiteral("ServiceUnknown"))) << qPrintable(notShown.at(0));
    EXPECT_EQ(notShown.size(), 1);

    StartServer();
    Send(QStringLiteral("A"));
    ASSERT_TRUE(WaitTaken(1));
    // Still the one reason from before: the second notice was taken, so the notifier did not hold
    // on to its finding that no server was there.
    EXPECT_EQ(notShown.size(), 1);
}

TEST_F(DesktopNotifier, NoBusAtAllIsToldBackAfterSendReturns)
{
    // No connection was ever opened under this name, so the object is a disconnected one. The
    // failure is certain before a call could leave the process, yet it too has to be told later,
    // from the event loop.
    TDesktopNotifier alone(QDBusConnection(QStringLiteral("no-such-connection")));
    QStringList reasons;
    alone.Send({QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("b"), TNoticeUrgency::Critical},
               [&](const QString &reason) { reasons.append(reason); });
    EXPECT_TRUE(reasons.isEmpty()) << "told before Send returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, 10000));
    EXPECT_EQ(reasons.size(), 1);
}

TEST_F(DesktopNotifier, ASilentServerIsToldBackWhenTheCallTimesOut)
{
    StartServer({QStringLiteral("--silent")});
    // Makes the notifier with a limit of 300 ms; the calls of Send below find it already made and
    // keep that limit.
    Notifier(300);
    Send(QStringLiteral("A"));
    Send(QStringLiteral("B"));
    EXPECT_TRUE(notShown.isEmpty());
    // Each notice needs its own reason, so the one for B must not be lost behind the unanswered
    // one for A.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notShown.size() == 2; }, 10000)) << notShown.size();
    EXPECT_TRUE(notShown.at(0).contains(QStringLiteral("NoReply"))) << qPrintable(notShown.at(0));
}

} // namespace

int main(int argc, char **argv)
{
    // D-Bus replies, processes and the timed waits need Qt's event loop, which needs an
    // application object that lives for as long as the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
