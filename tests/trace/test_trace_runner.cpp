// Several traces at once, and an owner that goes away while traces run.

#include "tests/trace/CallQueue.h"
#include "tests/trace/TraceFakes.h"
#include "trace/TraceRunner.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

const uint32_t TargetA = Ip("192.0.2.1");
const uint32_t TargetB = Ip("198.51.100.1");

std::shared_ptr<TFakeResolver> TwoTargets()
{
    auto r = std::make_shared<TFakeResolver>();
    r->Forward[QStringLiteral("a")] = {QStringLiteral("a.example"), TargetA};
    r->Forward[QStringLiteral("b")] = {QStringLiteral("b.example"), TargetB};
    return r;
}

// Answers from router 10.0.0.<ttl> until the target's own hop, with a short
// real pause so that traces running side by side interleave.
class TPacedIcmp final : public IIcmpEchoFactory {
public:
    TResult<std::unique_ptr<IIcmpEcho>> Open() override
    {
        return std::unique_ptr<IIcmpEcho>(std::make_unique<THandle>());
    }

private:
    struct THandle final : IIcmpEcho {
        std::optional<TEchoAnswer> SendEcho(uint32_t address, uint8_t ttl, int, std::stop_token) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (ttl == 0)
                return std::nullopt;
            if (ttl >= 6)
                return TEchoAnswer{address, TIcmpAnswerKind::EchoReply};
            return TEchoAnswer{Ip("10.0.0.0") | uint32_t(ttl) << 24, TIcmpAnswerKind::TimeExceeded};
        }
    };
};

// The resolver blocks (as a DNS query without answer does) until released.
class TStuckResolver final : public IResolver {
public:
    explicit TStuckResolver(std::shared_future<void> release, std::promise<void> gone)
        : FRelease(std::move(release))
        , FGone(std::move(gone))
    {}
    ~TStuckResolver() override { FGone.set_value(); }
    TResult<TResolvedHost> Resolve(const QString &) override
    {
        FEntered.set_value();
        FRelease.wait();
        return TOsError{0, {}, "late"};
    }
    QString ReverseLookup(uint32_t) override { return {}; }
    std::future<void> Entered() { return FEntered.get_future(); }

private:
    std::shared_future<void> FRelease;
    std::promise<void> FGone;
    std::promise<void> FEntered;
};

struct TMemo {
    TCallQueue MainThread;
    QStringList Shown;
    TTraceSink::TPost Post()
    {
        return [this](TTraceSink::TCall call) { MainThread.Post(std::move(call)); };
    }
    TTraceSink::TShow Show()
    {
        return [this](const QString &text) { Shown.append(text); };
    }
};

TTraceSystem System(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpEchoFactory> icmp)
{
    return {std::move(resolver), std::move(icmp), std::make_shared<TFakeTicks>(), {}};
}

} // namespace

TEST(TraceRunner, TwoTracesRunSideBySideAndEachLineShowsItsOwnOutput)
{
    TMemo memo;
    TTraceRunner runner(System(TwoTargets(), std::make_shared<TPacedIcmp>()), memo.Post(), memo.Show());
    ASSERT_TRUE(runner.Start(QStringLiteral("a")));
    ASSERT_TRUE(runner.Start(QStringLiteral("b")));
    ASSERT_TRUE(memo.MainThread.RunUntil([&] { return runner.Running() == 0; }));

    // Every text shown is the whole output so far of one trace, never a mix.
    QString lastA, lastB;
    for (const QString &text : memo.Shown) {
        if (text.startsWith(QStringLiteral("Хост: a.example"))) {
            EXPECT_TRUE(text.startsWith(lastA));
            lastA = text;
        } else {
            ASSERT_TRUE(text.startsWith(QStringLiteral("Хост: b.example"))) << text.toStdString();
            EXPECT_TRUE(text.startsWith(lastB));
            lastB = text;
        }
    }
    EXPECT_EQ(memo.Shown.size(), 2 * 11);
    EXPECT_TRUE(lastA.endsWith(QStringLiteral(" 6. 192.0.2.1, 0 мсек\r\nТрассировка маршрута завершена\r\n")))
        << lastA.toStdString();
    EXPECT_TRUE(lastB.endsWith(QStringLiteral(" 6. 198.51.100.1, 0 мсек\r\nТрассировка маршрута завершена\r\n")));
    EXPECT_FALSE(lastA.contains(QStringLiteral("198.51.100.1")));
}

TEST(TraceRunner, GoingAwayStopsTracesWaitingForAnAnswer)
{
    TMemo memo;
    auto icmp = std::make_shared<TSilentIcmp>();
    auto runner = std::make_unique<TTraceRunner>(System(TwoTargets(), icmp), memo.Post(), memo.Show());
    ASSERT_TRUE(runner->Start(QStringLiteral("a")));
    ASSERT_TRUE(runner->Start(QStringLiteral("b")));
    ASSERT_TRUE(memo.MainThread.RunUntil([&] { return icmp->Waiting() == 2; }));
    const qsizetype shown = memo.Shown.size();
    runner.reset(); // stops and joins both: nothing is left running
    EXPECT_EQ(icmp->Waiting(), 0);
    memo.MainThread.RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(memo.Shown.size(), shown); // and nothing more is shown
}

TEST(TraceRunner, GoingAwayReleasesTracesWaitingForTheMemo)
{
    TMemo memo;
    auto runner =
        std::make_unique<TTraceRunner>(System(TwoTargets(), std::make_shared<TPacedIcmp>()), memo.Post(), memo.Show());
    ASSERT_TRUE(runner->Start(QStringLiteral("a")));
    ASSERT_TRUE(runner->Start(QStringLiteral("b")));
    // The main thread is busy elsewhere: both traces wait in their first line.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runner.reset();
    memo.MainThread.RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(memo.Shown.isEmpty());
}

TEST(TraceRegistry, ATraceStuckInANameLookupIsLeftToEndOnItsOwn)
{
    std::promise<void> release;
    std::promise<void> gone;
    auto resolverGone = gone.get_future();
    auto resolver = std::make_shared<TStuckResolver>(release.get_future().share(), std::move(gone));
    auto entered = resolver->Entered();
    TMemo memo;
    auto sink = TTraceSink::Create(memo.Post(), memo.Show());
    {
        TTraceRegistry registry;
        ASSERT_TRUE(registry.Start(std::make_unique<TTraceThread>(
            QStringLiteral("a"), System(std::move(resolver), std::make_shared<TSilentIcmp>()), sink)));
        entered.wait();
        sink->Detach();
        EXPECT_EQ(registry.Shutdown(std::chrono::milliseconds(20)), 1);
    }
    // The registry and the sink's owner are gone; the trace still holds all
    // it uses, ends quietly, and frees it.
    release.set_value();
    resolverGone.wait();
    memo.MainThread.RunUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(memo.Shown.isEmpty());
}

// Run in a child process of its own: it takes on a user who may start no more
// processes or threads, and the test's outcome is the child's exit status.
static int StartWithoutThreads()
{
    TMemo memo;
    auto resolver = TwoTargets();
    TTraceRegistry registry;
    const auto trace = [&](const char *host) {
        return std::make_unique<TTraceThread>(QString::fromLatin1(host),
                                              System(resolver, std::make_shared<TPacedIcmp>()),
                                              TTraceSink::Create(memo.Post(), memo.Show()));
    };
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || setresgid(65534, 65534, 65534) != 0
        || setresuid(65534, 65534, 65534) != 0)
        return 2;
    const rlimit none{0, limit.rlim_max};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        return 3;
    const auto refused = registry.Start(trace("a"));
    if (refused) {
        std::fprintf(stderr, "a thread was made beyond the limit\n");
        return 4;
    }
    std::fprintf(stderr, "refused: %s\n", refused.Error().Text().c_str());
    if (registry.Running() != 0)
        return 5;
    // Threads can be had again: the next trace runs and ends as any other.
    if (setrlimit(RLIMIT_NPROC, &limit) != 0 || !registry.Start(trace("nowhere")))
        return 6;
    if (!memo.MainThread.RunUntil([&] { return registry.Running() == 0; }))
        return 7;
    if (memo.Shown.size() != 1 || memo.Shown.front() != QStringLiteral("Name or service not known\r\n"))
        return 8;
    return registry.Shutdown(std::chrono::milliseconds(0)) == 0 ? 0 : 9;
}

TEST(TraceRegistry, AThreadTheSystemRefusesLeavesNoRecordBehind)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take on a user with a process limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(StartWithoutThreads()), ::testing::ExitedWithCode(0),
                "refused: Resource temporarily unavailable");
}
