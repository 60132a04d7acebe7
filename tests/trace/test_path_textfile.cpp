// The monitored path's metrics file for node_exporter.

#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "tests/trace/PathFakes.h"
#include "run/PathTextfile.h"
#include "tests/trace/TraceFakes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

// Runs a path monitor on scripted name look-ups and probe answers, and checks the Prometheus text
// file it writes into a temporary directory. The usual test builds a resolver and a probe function
// that picks its answer by ttl, calls Start, then calls Write and reads the file back until the
// expected line is there or ten seconds pass. Measuring goes on in a session thread meanwhile, so
// results are polled and the switches flipped halfway are atomic. A scripted path ends at the
// first ttl that gets an echo reply or a refusal, which gives the hop count expected. The last
// tests cover a name that resolves late or not at all, timing the retries and the stop.
TEST(PathTextfile, WritesThePathsMetricsBesideTheTrafficsWhileItRuns)
{
    QTemporaryDir dir;
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Ip("10.0.0.9")};
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    auto textfile = std::make_unique<TPathTextfile>(resolver, probes, QStringLiteral("target.example"), dir.path());
    // Kept in a variable because the file is looked for again after the object is destroyed.
    const QString path = textfile->FilePath();
    EXPECT_EQ(path, dir.filePath(QStringLiteral("kelvora-path.prom")));
    textfile->Start();
    QByteArray text;
    // Gives up after 10 s; the message then shows the text read last.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Written on every pass, so the wait does not hang on when the monitor would write by
            // itself.
            textfile->Write();
            QFile file(path);
            // A file not there yet reads as empty text, which fails the checks below and lets the
            // wait go on.
            text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The round's probes go one by one: the target's times come with its answer.
            return text.contains("kelvora_path_hops{target=\"target.example\"} 2")
                && text.contains(
                    "kelvora_path_hop_rtt_seconds{target=\"target.example\",hop=\"2\",host=\"10.0.0.9\",stat=\"stddev\"} ");
        },
        10000))
        << text.constData();
    // The space after the brace shows that the label set ends there and a value follows. The value
    // stays open, as it depends on how many rounds have run.
    EXPECT_TRUE(text.contains("kelvora_path_hop_sent_total{target=\"target.example\",hop=\"1\",host=\"10.0.1.1\"} "));
    EXPECT_TRUE(text.contains(
        "kelvora_path_hop_rtt_seconds{target=\"target.example\",hop=\"2\",host=\"10.0.0.9\",stat=\"stddev\"} "));

    // Destroys the monitor while its directory still exists, so a missing file can be put down to
    // the monitor and not to QTemporaryDir.
    textfile.reset();
    EXPECT_FALSE(QFile::exists(path)) << "the figures of a path no longer measured stay behind";
}

TEST(PathTextfile, ATargetThatDoesNotResolveWritesNoFile)
{
    QTemporaryDir dir;
    // Forward stays empty, so the resolver knows no address for the name.
    auto resolver = std::make_shared<TFakeResolver>();
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t, uint8_t, TProbeId) { return std::nullopt; });
    TPathTextfile textfile(resolver, probes, QStringLiteral("nosuch.example"), dir.path());
    textfile.Start();
    // There is no event to wait for when nothing should happen, so the look-up just gets 300 ms to
    // fail.
    QTest::qWait(300);
    // Asks for the file outright: its absence then means that Write had nothing to write, not that
    // no write was due yet.
    textfile.Write();
    EXPECT_FALSE(QFile::exists(textfile.FilePath()));
}

namespace {

// Writes the file now and reads it into text: whether it holds the line.
bool WrittenHas(TPathTextfile &textfile, QByteArray &text, const QByteArray &line)
{
    textfile.Write();
    QFile file(textfile.FilePath());
    // The text goes back to the caller even when the line is missing, for failure messages and for
    // more checks on the very same file.
    text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return text.contains(line);
}

} // namespace

// The last router refuses the target, then lets it through to a hop more:
// the file follows, the target's series and all.
TEST(PathTextfile, FollowsThePathWhenARefusalEnds)
{
    QTemporaryDir dir;
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Ip("10.0.0.9")};
    // Shared by the test and the probe function, which copies the pointer and not the flag: a
    // change made here is seen by the next probe.
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    auto probes = std::make_shared<TScriptedProbes>([=](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}};
        if (*refusing)
            return TProbeAnswer{TIcmpAnswerKind::Unreachable, 1, Ip("10.0.2.1"), id, to, {}};
        // Afterwards the same router only reports the expired ttl, and ttl 3 reaches the target.
        if (ttl == 2)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.2.1"), id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    TPathTextfile textfile(resolver, probes, QStringLiteral("target.example"), dir.path());
    textfile.Start();
    QByteArray text;
    // Each call writes the file anew and replaces text, so text holds what the last call saw.
    const auto fileHas = [&](const QByteArray &line) { return WrittenHas(textfile, text, line); };
    // The two-hop path has to be seen in the file before the refusal is lifted; otherwise the test
    // could pass without any change of path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileHas("kelvora_path_hops{target=\"target.example\"} 2"); }, 10000))
        << text.constData();
    *refusing = false;
    // The hop past the end is first silent, then the target answers it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fileHas("kelvora_path_hop_received_total{target=\"target.example\",hop=\"3\",host=\"10.0.0.9\"} ");
        },
        10000))
        << text.constData();
    // Read from the same text that ended the wait, so the hop count and the target's series are
    // checked in one file.
    EXPECT_TRUE(text.contains("kelvora_path_hops{target=\"target.example\"} 3")) << text.constData();
}

namespace {

// What Prometheus's own checker says of the text: empty when it passes.
QString PromtoolProblems(const QByteArray &text)
{
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    // A checker that cannot start counts as a problem, so the calling test fails instead of
    // passing unchecked.
    if (!promtool.waitForStarted())
        return QStringLiteral("promtool does not start (the prometheus package has it)");
    promtool.write(text);
    // The text goes in through standard input; closing it marks the end, without which promtool
    // would keep waiting for more.
    promtool.closeWriteChannel();
    promtool.waitForFinished();
    if (promtool.exitStatus() == QProcess::NormalExit && promtool.exitCode() == 0)
        return {};
    // Both streams are joined, so the complaint is shown whichever one it was printed to.
    return QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

} // namespace

// A target whose name has an IPv6 address: its hops are named by their
// IPv6 addresses, in the text form every other tool shows, and the file
// passes Prometheus's checker.
TEST(PathTextfile, AnIpv6PathIsWrittenWithItsAddressesAsTheHostLabels)
{
    QTemporaryDir dir;
    const auto six = [](const char *text) {
        in6_addr a{};
        // Fills the 16 address bytes in network order, which FromV6 then takes.
        inet_pton(AF_INET6, text, &a);
        return TIpAddress::FromV6(a.s6_addr);
    };
    auto resolver = std::make_shared<TFakeResolver>();
    // Set in Forward6 and not in Forward, so the name has an IPv6 address and no IPv4 one.
    resolver->Forward6[QStringLiteral("six.example")] = six("fd00:9::9");
    auto probes = std::make_shared<TScriptedProbes>([=](TIpAddress to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return std::optional<TProbeAnswer>(
                TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, six("fd00:1::1"), id, to, {}});
        return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}});
    });
    TPathTextfile textfile(resolver, probes, QStringLiteral("six.example"), dir.path());
    textfile.Start();
    QByteArray text;
    // Left without its closing brace: a check either adds the hop and host labels or closes the
    // set at once.
    const QByteArray target = "{target=\"six.example\"";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return WrittenHas(textfile, text,
                              "kelvora_path_hop_received_total" + target + ",hop=\"2\",host=\"fd00:9::9\"} ");
        },
        10000))
        << text.constData();
    EXPECT_TRUE(text.contains("kelvora_path_hop_sent_total" + target + ",hop=\"1\",host=\"fd00:1::1\"} "))
        << text.constData();
    // The line end fixes the value to exactly 1; without it, 10 or 1.5 would match too.
    EXPECT_TRUE(text.contains("kelvora_path_target_reachable" + target + "} 1\n")) << text.constData();
    // Compared with an empty string rather than tested for emptiness, so that a failure prints
    // promtool's complaints.
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.constData();
}

// The router at hop 2 refuses the target, then the route moves to another
// router that lets it through: the hop's series name the router that answers
// it now, the first one's answers stay under its own name, the target's
// reachability follows, and each file passes Prometheus's checker.
TEST(PathTextfile, TheHopsSeriesFollowTheRouterThatAnswersItAndTheTargetsReachability)
{
    QTemporaryDir dir;
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Ip("10.0.0.9")};
    auto moved = std::make_shared<std::atomic<bool>>(false);
    auto probes = std::make_shared<TScriptedProbes>([=](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}};
        if (!*moved)
            return TProbeAnswer{TIcmpAnswerKind::Unreachable, 13, Ip("10.0.2.1"), id, to, {}};
        if (ttl == 2)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.2.2"), id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    TPathTextfile textfile(resolver, probes, QStringLiteral("target.example"), dir.path());
    textfile.Start();
    QByteArray text;
    const auto fileHas = [&](const QByteArray &line) { return WrittenHas(textfile, text, line); };
    const QByteArray target = "{target=\"target.example\"";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each fileHas writes a new file, so the two lines may come from successive files. The
            // second call runs only once the first has matched, and text keeps its file for
            // promtool.
            return fileHas("kelvora_path_target_reachable" + target + "} 0\n")
                && fileHas("kelvora_path_hop_sent_total" + target + ",hop=\"2\",host=\"10.0.2.1\"} ");
        },
        10000))
        << text.constData();
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.constData();

    *moved = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileHas("kelvora_path_target_reachable" + target + "} 1\n"); }, 10000))
        << text.constData();
    EXPECT_TRUE(text.contains("kelvora_path_hop_sent_total" + target + ",hop=\"2\",host=\"10.0.2.2\"} "))
        << text.constData();
    // The sent count goes under the router that answers the hop now, so the old label must be gone
    // and not stand beside the new one.
    EXPECT_FALSE(text.contains("kelvora_path_hop_sent_total" + target + ",hop=\"2\",host=\"10.0.2.1\"}"))
        << "hop 2 no longer named by the router that left it";
    EXPECT_TRUE(text.contains("kelvora_path_hop_responses_total" + target + ",hop=\"2\",host=\"10.0.2.1\"} "))
        << text.constData();
    EXPECT_TRUE(text.contains("kelvora_path_hop_received_total" + target + ",hop=\"3\",host=\"10.0.0.9\"} "))
        << text.constData();
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.constData();
}

namespace {

// A name server that is not there for the first look-ups: the times of
// every look-up, and their answer once it is.
class TLateResolver final : public IResolver {
public:
    explicit TLateResolver(int failures)
        : FFailures(failures)
    {}
    TResult<TResolvedHost> Resolve(const QString &host) override
    {
        std::lock_guard lock(FLock);
        // Noted before the comparison, so the current call counts: with 4 failures, calls 1 to 4
        // fail and the fifth gets the address.
        FTimes.push_back(std::chrono::steady_clock::now());
        if (int(FTimes.size()) <= FFailures)
            return TOsError{0, {}, "Temporary failure in name resolution"};
        return TResolvedHost{host, Ip("10.0.0.9")};
    }
    QString ReverseLookup(uint32_t) override { return {}; }
    std::vector<std::chrono::steady_clock::time_point> Times() const
    {
        // Returns a copy made under the lock, as the session's thread may add a time while the
        // test reads.
        std::lock_guard lock(FLock);
        return FTimes;
    }

private:
    const int FFailures;
    mutable std::mutex FLock;
    std::vector<std::chrono::steady_clock::time_point> FTimes;
};

// A global, because a Qt message handler is a plain function pointer and its lambda can capture
// nothing.
int GLookUpWarnings = 0;

} // namespace

TEST(PathTextfile, ATargetThatResolvesLaterIsLookedUpAgainWithGrowingWaitsAndThenMonitored)
{
    QTemporaryDir dir;
    auto resolver = std::make_shared<TLateResolver>(4);
    // The target answers at ttl 1 already, so the path waited for has one hop.
    auto probes = std::make_shared<TScriptedProbes>(
        [](uint32_t to, uint8_t, TProbeId id) { return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}}; });
    TPathTextfile textfile(resolver, probes, QStringLiteral("target.example"), dir.path());
    using std::chrono::milliseconds;
    // The first wait and the longest one, set before Start. They are short enough that the four
    // waits add up to 360 ms.
    textfile.SetLookUpRetry({milliseconds(40), milliseconds(120)});
    GLookUpWarnings = 0;
    // Installed before Start so that the first warning is not missed; the earlier handler is kept
    // to be put back.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(QStringLiteral("looked up again")))
                ++GLookUpWarnings;
        });
    textfile.Start();
    QByteArray text;
    const bool written = QTest::qWaitFor(
        [&] {
            textfile.Write();
            QFile file(textfile.FilePath());
            text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return text.contains("kelvora_path_hops{target=\"target.example\"} 1");
        },
        10000);
    // Put back before the ASSERT, which leaves the test on failure and would let the counting
    // handler stay on for later tests.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(written) << text.constData();
    EXPECT_EQ(GLookUpWarnings, 1) << "said once, not at every look-up";
    const auto times = resolver->Times();
    // Four failures and the one success: a resolved name is not looked up again. It is an ASSERT
    // because the loop below reads up to times[4].
    ASSERT_EQ(times.size(), 5u);
    // Waits of 40, 80, 120 and 120 ms: doubled, up to the longest.
    const milliseconds least[] = {milliseconds(40), milliseconds(80), milliseconds(120), milliseconds(120)};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_GE(times[i + 1] - times[i], least[i]) << i;
}

TEST(PathTextfile, StopsAtOnceWhileWaitingToLookTheNameUpAgain)
{
    QTemporaryDir dir;
    auto resolver = std::make_shared<TLateResolver>(1000);
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t, uint8_t, TProbeId) { return std::nullopt; });
    auto textfile = std::make_unique<TPathTextfile>(resolver, probes, QStringLiteral("target.example"), dir.path());
    // Far longer than the 5 s allowed below, so a stop that sat out the wait would fail the test.
    textfile->SetLookUpRetry({std::chrono::minutes(10), std::chrono::minutes(10)});
    textfile->Start();
    // Once the first look-up is noted it fails, and the thread goes on to its ten-minute wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !resolver->Times().empty(); }, 10000));
    textfile.reset();
    // The session's thread ends once woken; the resolver it holds goes with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolver.use_count() == 1; }, 5000)) << "the thread still waits";
}
