// One run per user and display, on real local sockets in a temporary folder:
// later starts reach the first and end, a socket file left by a crash is
// taken over, a run that ends while asked is replaced, one that never answers
// is not doubled, and of starts at the same moment exactly one runs.
//
// Later starts run on a thread of their own (they block while they ask) or,
// where several must race, as processes: this binary with --claim PATH.

#include "tests/fakes/QStringPrinter.h"
#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvora;

namespace {

constexpr int kClaimedElsewhere = 3;

// A start on a thread of its own, while this thread's event loop lets the
// running instance answer. True when that start would run.
bool ClaimFromAnotherThread(const QString &path, int replyTimeoutMs = 5000, const QString &activationToken = {})
{
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> start(QThread::create([&] {
        TSingleInstance later(path);
        later.SetReplyTimeoutMs(replyTimeoutMs);
        later.SetActivationToken(activationToken);
        result = later.Claim() ? 1 : 0;
    }));
    start->start();
    const bool decided = QTest::qWaitFor([&] { return result != -1; }, 20000);
    start->wait();
    EXPECT_TRUE(decided);
    return result == 1;
}

// A Unix stream socket bound to path; listening or not.
int BoundSocket(const QString &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0) << std::strerror(errno);
    }
    return fd;
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString Path() const { return TSingleInstance::ServerPathFor(FTemp.path(), 1000, QStringLiteral(":0")); }

    QTemporaryDir FTemp;
};

TEST(SingleInstanceNames, OneSocketPerUserAndDisplay)
{
    struct {
        const char *Platform, *X11, *Wayland, *Display;
    } const displays[] = {
        {"xcb", ":0", "", ":0"},
        // The screens of one display share one tray.
        {"xcb", ":0.1", "", ":0"},
        {"xcb", "localhost:10.0", "wayland-0", "localhost:10"},
        {"wayland", ":0", "wayland-1", "wayland-1"},
        {"wayland", "", "", "wayland-0"},
        {"offscreen", ":0", "", "offscreen"},
    };
    for (const auto &d : displays) {
        SCOPED_TRACE(d.X11);
        EXPECT_EQ(TSingleInstance::DisplayName(QString::fromLatin1(d.Platform), QString::fromLatin1(d.X11),
                                               QString::fromLatin1(d.Wayland)),
                  QString::fromLatin1(d.Display));
    }
    EXPECT_EQ(TSingleInstance::ServerPathFor(QStringLiteral("/run/user/1000"), 1000, QStringLiteral(":1")),
              QStringLiteral("/run/user/1000/kelvora-1000-:1"));
    // A Wayland display may be a path of its own.
    EXPECT_EQ(TSingleInstance::ServerPathFor(QStringLiteral("/tmp"), 0, QStringLiteral("/run/w 1")),
              QStringLiteral("/tmp/kelvora-0-_run_w_1"));
}

TEST_F(SingleInstance, LaterStartsAskTheFirstAndEnd)
{
    TSingleInstance first(Path());
    int asked = 0;
    QObject::connect(&first, &TSingleInstance::AnotherStart, [&] { ++asked; });
    ASSERT_TRUE(first.Claim());
    EXPECT_TRUE(QFileInfo(Path()).exists());

    EXPECT_FALSE(ClaimFromAnotherThread(Path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    EXPECT_FALSE(ClaimFromAnotherThread(Path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 2; }, 5000));
    // Another display is another instance.
    TSingleInstance elsewhere(TSingleInstance::ServerPathFor(FTemp.path(), 1000, QStringLiteral(":1")));
    EXPECT_TRUE(elsewhere.Claim());
}

// The desktop's activation token reaches the running copy, which needs it
// to be focused; one that cannot travel in the request line is left out,
// and the start is still taken.
TEST_F(SingleInstance, LaterStartsHandOnTheirActivationToken)
{
    TSingleInstance first(Path());
    QStringList tokens;
    QObject::connect(&first, &TSingleInstance::AnotherStart, [&](const QString &token) { tokens.append(token); });
    ASSERT_TRUE(first.Claim());
    const struct {
        QString sent;
        QString received;
    } cases[] = {
        {QStringLiteral("kwin-3f2a9c1e-77b4-4d0b-a5b1-0e6f7c2d9a10"),
         QStringLiteral("kwin-3f2a9c1e-77b4-4d0b-a5b1-0e6f7c2d9a10")},
        {QString(), QString()},
        {QStringLiteral("two words"), QString()},
        {QStringLiteral("line\nshow"), QString()},
    };
    for (const auto &c : cases) {
        const qsizetype before = tokens.size();
        EXPECT_FALSE(ClaimFromAnotherThread(Path(), 5000, c.sent)) << c.sent.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() == before + 1; }, 5000)) << c.sent.toStdString();
        EXPECT_EQ(tokens.last(), c.received) << c.sent.toStdString();
    }
}

TEST_F(SingleInstance, TheSocketGoesWithTheRun)
{
    {
        TSingleInstance first(Path());
        ASSERT_TRUE(first.Claim());
    }
    EXPECT_FALSE(QFileInfo(Path()).exists());
    EXPECT_TRUE(ClaimFromAnotherThread(Path()));
}

TEST_F(SingleInstance, ASocketLeftByACrashIsTakenOver)
{
    // What a killed run leaves: the file, with nobody listening on it.
    ::close(BoundSocket(Path(), false));
    ASSERT_TRUE(QFileInfo(Path()).exists());

    TSingleInstance next(Path());
    int asked = 0;
    QObject::connect(&next, &TSingleInstance::AnotherStart, [&] { ++asked; });
    ASSERT_TRUE(next.Claim());
    EXPECT_FALSE(ClaimFromAnotherThread(Path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
}

TEST_F(SingleInstance, ARunEndingWhileAskedIsReplaced)
{
    const int listener = BoundSocket(Path(), true);
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> start(QThread::create([&] {
        TSingleInstance later(Path());
        result = later.Claim() ? 1 : 0;
    }));
    start->start();
    // The run takes the connection and ends without answering.
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    const int connection = ::accept(listener, nullptr, nullptr);
    ::unlink(QFile::encodeName(Path()).constData());
    ::close(connection);
    ::close(listener);

    start->wait();
    EXPECT_EQ(result, 1);
}

TEST_F(SingleInstance, ARunThatDoesNotAnswerIsNotDoubled)
{
    // Listening, but its event loop never comes round to the request.
    const int listener = BoundSocket(Path(), true);
    EXPECT_FALSE(ClaimFromAnotherThread(Path(), 300));
    ::close(listener);
}

TEST_F(SingleInstance, OfStartsAtTheSameMomentOneRuns)
{
    constexpr int kStarts = 4;
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < kStarts; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        starts.back()->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--claim"), Path()});
    }
    for (auto &p : starts)
        ASSERT_TRUE(p->waitForStarted());
    // The later ones end once the first has answered them.
    const auto ended = [&] {
        return int(std::count_if(starts.begin(), starts.end(),
                                 [](const auto &p) { return p->state() == QProcess::NotRunning; }));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended() == kStarts - 1; }, 20000)) << ended() << " ended";
    QProcess *running = nullptr;
    for (auto &p : starts) {
        if (p->state() != QProcess::NotRunning)
            running = p.get();
        else
            EXPECT_EQ(p->exitCode(), kClaimedElsewhere);
    }
    ASSERT_NE(running, nullptr);
    const QByteArray expected = "listening\n" + QByteArray("another start\n").repeated(kStarts - 1);
    QByteArray said;
    const bool told = QTest::qWaitFor(
        [&] {
            said += running->readAllStandardOutput();
            return said.size() >= expected.size();
        },
        10000);
    EXPECT_TRUE(told);
    EXPECT_EQ(said, expected);
    running->closeWriteChannel();
    EXPECT_TRUE(running->waitForFinished(5000));
    EXPECT_EQ(running->exitCode(), 0);
}

// --claim PATH: one start; it runs until its input ends and tells what
// happens, or ends at once with kClaimedElsewhere.
int ClaimAndServe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TSingleInstance instance(QString::fromLocal8Bit(argv[2]));
    if (!instance.Claim())
        return kClaimedElsewhere;
    std::printf("listening\n");
    std::fflush(stdout);
    QObject::connect(&instance, &TSingleInstance::AnotherStart, [] {
        std::printf("another start\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--claim") == 0)
        return ClaimAndServe(argc, argv);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
