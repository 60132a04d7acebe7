// A trace against a scripted resolver and echo facility: the lines it writes,
// the time-to-live it sends, and how it counts unanswered probes.

#include "tests/trace/CallQueue.h"
#include "tests/trace/TraceFakes.h"
#include "trace/TraceThread.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

const uint32_t Target = Ip("192.0.2.50");
const uint32_t RouterA = Ip("10.0.0.1");
const uint32_t RouterB = Ip("10.0.1.1");

struct TRun {
    QStringList Shown; // every text the memo was given, in order
    QString Output;
};

// Runs one trace on a thread of its own, serving its deliveries here.
TRun RunTrace(const QString &host, std::shared_ptr<TFakeResolver> resolver, std::shared_ptr<IIcmpEchoFactory> icmp,
              std::shared_ptr<TFakeTicks> ticks)
{
    // The trace's thread posts its calls here and RunUntil takes them up on the calling thread, so
    // Shown needs no lock.
    TCallQueue mainThread;
    TRun run;
    auto sink = TTraceSink::Create([&](TTraceSink::TCall call) { mainThread.Post(std::move(call)); },
                                   [&](const QString &text) { run.Shown.append(text); });
    // The empty last member keeps the default options: 1000 ms per request, three requests per
    // time-to-live, a budget of ten. The figures expected below rest on these.
    TTraceSystem system{resolver, icmp, ticks, {}};
    TTraceThread trace(host, system, sink);
    std::atomic<bool> ended{false};
    std::jthread thread([&] {
        trace.Execute({});
        ended = true;
    });
    EXPECT_TRUE(mainThread.RunUntil([&] { return ended.load(); }));
    // Output is read only after the join, when the other thread can no longer be changing it.
    thread.join();
    sink->Detach();
    run.Output = trace.Output();
    return run;
}

std::shared_ptr<TFakeResolver> Names()
{
    auto r = std::make_shared<TFakeResolver>();
    r->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Target};
    r->Forward[QStringLiteral("192.0.2.50")] = {QStringLiteral("192.0.2.50"), Target};
    r->Forward[QStringLiteral("0.0.0.0")] = {QStringLiteral("0.0.0.0"), 0};
    r->Reverse[Target] = QStringLiteral("t.example");
    r->Reverse[RouterA] = QStringLiteral("a.example");
    return r;
}

// Ends every line with CR LF, the last one too, so an empty string gives the blank line before the
// heading.
QString Lines(std::initializer_list<const char *> lines)
{
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

} // namespace

TEST(TraceThread, WritesTheHostTheAddressAndOneLinePerAnsweringHop)
{
    auto ticks = std::make_shared<TFakeTicks>();
    // Time-to-live 0 cannot go out; 2 is a silent router; 3 answers on its
    // third attempt; 4 is the target.
    auto icmp = std::make_shared<TScriptedIcmp>(
        [](uint8_t ttl, int attempt) -> std::optional<uint32_t> {
            switch (ttl) {
            case 1:
                return RouterA;
            case 3:
                // Attempts count from 0, so 2 is the third request. The printed time covers the
                // two failed waits too: 1000 + 1000 + 7 = 2007 ms.
                return attempt == 2 ? std::optional(RouterB) : std::nullopt;
            case 4:
                return Target;
            default:
                return std::nullopt;
            }
        },
        ticks);
    const TRun run = RunTrace(QStringLiteral("target.example"), Names(), icmp, ticks);
    // Printed hops number the routers that answered, not the time-to-live: silence at 2 leaves no
    // line, so the router at 3 becomes hop 2 and the target at 4 hop 3.
    EXPECT_EQ(run.Output,
              Lines({"Хост: target.example (t.example)", "IP: 192.0.2.50", "", "Трассировка маршрута",
                     " 1. a.example [10.0.0.1], 7 мсек",
                     " 2. 10.0.1.1, 2007 мсек", // two full time-outs before the answer
                     " 3. t.example [192.0.2.50], 7 мсек", "Трассировка маршрута завершена"}));
    // A silent value takes three requests, and an answer ends the attempts at once: 1 and 4 go out
    // a single time.
    EXPECT_EQ(icmp->Sent(), (std::vector<int>{0, 0, 0, 1, 2, 2, 2, 3, 3, 3, 4}));
}

TEST(TraceThread, HandsTheWholeOutputToTheMemoAfterEveryLine)
{
    auto ticks = std::make_shared<TFakeTicks>();
    auto icmp = std::make_shared<TScriptedIcmp>([](uint8_t, int) { return std::optional(Target); }, ticks);
    const TRun run = RunTrace(QStringLiteral("192.0.2.50"), Names(), icmp, ticks);
    QStringList lines = run.Output.split(QStringLiteral("\r\n"));
    lines.removeLast();         // after the last line end
    ASSERT_EQ(lines.size(), 6); // host, IP, empty, heading, hop, closing
    ASSERT_EQ(run.Shown.size(), lines.size());
    QString expected;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each delivery holds all the text so far, not just the new line: the second is the host
        // line followed by the IP line.
        expected += lines.at(i) + QStringLiteral("\r\n");
        EXPECT_EQ(run.Shown.at(i), expected) << "after line " << i + 1;
    }
    EXPECT_TRUE(run.Output.startsWith(QStringLiteral("Хост: 192.0.2.50 (t.example)\r\n")));
}

TEST(TraceThread, TenUnansweredProbesEndTheTraceEvenWithAnswersBetween)
{
    auto ticks = std::make_shared<TFakeTicks>();
    // Unanswered: 0, 2, 4, 6 and 8 to 13; answered: 1, 3, 5, 7.
    auto icmp = std::make_shared<TScriptedIcmp>(
        [](uint8_t ttl, int) -> std::optional<uint32_t> {
            if (ttl < 8 && ttl % 2 == 1)
                return RouterA;
            return std::nullopt;
        },
        ticks);
    const TRun run = RunTrace(QStringLiteral("target.example"), Names(), icmp, ticks);
    // Time-to-live 7 is the fourth to answer, hence hop 4. The answers in between do not refill
    // the budget, and the time-out line directly follows hop 4 although six more probes fail after
    // it.
    EXPECT_TRUE(
        run.Output.endsWith(Lines({" 4. a.example [10.0.0.1], 7 мсек", "Превышен интервал ожидания для запроса.",
                                   "Трассировка маршрута завершена"})))
        << run.Output.toStdString();
    const auto sent = icmp->Sent();
    EXPECT_EQ(sent.back(), 13);
    // Ten silent probes of three requests make 30, and four answered on the first request add 4:
    // 34 in all.
    EXPECT_EQ(sent.size(), 10u * 3 + 4);
}

TEST(TraceThread, AnUnreachableReportEndsTheTraceAfterItsHop)
{
    struct {
        const char *what;
        uint32_t from;
        uint8_t ttl;
        const char *lastHop;
    } const cases[] = {
        {"from the first router", RouterA, 1, " 1. a.example [10.0.0.1], 7 мсек"},
        {"from a router further on", RouterB, 3, " 3. 10.0.1.1, 7 мсек"},
        {"from the target itself", Target, 3, " 3. t.example [192.0.2.50], 7 мсек"},
    };
    for (const auto &c : cases) {
        auto ticks = std::make_shared<TFakeTicks>();
        // Answering also scripts the kind of each answer. Routers before c.ttl report an expired
        // time-to-live, which lets the trace go on; from c.ttl on the answer is Unreachable, which
        // must end it.
        auto icmp = TScriptedIcmp::Answering(
            [&c](uint8_t ttl, int) -> std::optional<TEchoAnswer> {
                if (ttl == 0)
                    return std::nullopt;
                if (ttl < c.ttl)
                    return TEchoAnswer{RouterA, TIcmpAnswerKind::TimeExceeded};
                return TEchoAnswer{c.from, TIcmpAnswerKind::Unreachable};
            },
            ticks);
        const TRun run = RunTrace(QStringLiteral("target.example"), Names(), icmp, ticks);
        EXPECT_TRUE(run.Output.endsWith(QString::fromUtf8(c.lastHop) + QStringLiteral("\r\n")
                                        + QStringLiteral("Трассировка маршрута завершена\r\n")))
            << c.what << "\n"
            << run.Output.toStdString();
        EXPECT_EQ(icmp->Sent().back(), c.ttl) << c.what;
    }
}

TEST(TraceThread, AnUnresolvableNameGivesExactlyOneLine)
{
    auto ticks = std::make_shared<TFakeTicks>();
    // The facility would answer any probe, so an empty Sent() shows that none was tried.
    auto icmp = std::make_shared<TScriptedIcmp>([](uint8_t, int) { return std::optional(Target); }, ticks);
    const TRun run = RunTrace(QStringLiteral("nowhere.example"), Names(), icmp, ticks);
    EXPECT_EQ(run.Output, Lines({"Name or service not known"}));
    EXPECT_TRUE(icmp->Sent().empty());
}

TEST(TraceThread, TheTargetZeroSendsNoProbe)
{
    auto ticks = std::make_shared<TFakeTicks>();
    auto icmp = std::make_shared<TScriptedIcmp>([](uint8_t, int) { return std::optional(Target); }, ticks);
    const TRun run = RunTrace(QStringLiteral("0.0.0.0"), Names(), icmp, ticks);
    // Address 0 has no reverse name, so the host stands without brackets. Heading and closing line
    // are still written, with no hop between them.
    EXPECT_EQ(run.Output,
              Lines({"Хост: 0.0.0.0", "IP: 0.0.0.0", "", "Трассировка маршрута", "Трассировка маршрута завершена"}));
    EXPECT_TRUE(icmp->Sent().empty());
}

TEST(TraceThread, AnEchoFacilityThatCannotOpenGivesItsReasonAndEnds)
{
    auto ticks = std::make_shared<TFakeTicks>();
    auto icmp = std::make_shared<TScriptedIcmp>([](uint8_t, int) { return std::optional(Target); }, ticks);
    icmp->OpenError = QStringLiteral("no sockets for you");
    const TRun run = RunTrace(QStringLiteral("target.example"), Names(), icmp, ticks);
    // The name is resolved before the facility is opened: host, address and blank line are already
    // out, and the reason stands in place of the heading, with no closing line.
    EXPECT_EQ(run.Output, Lines({"Хост: target.example (t.example)", "IP: 192.0.2.50", "", "no sockets for you"}));
}

// Only time-to-live 0 goes unanswered and costs one of the ten in the budget, so the trace ends by
// reaching 255, the largest value of the one-byte field.
TEST(TraceThread, EndsAfterTimeToLive255WhenTheTargetNeverAnswers)
{
    auto ticks = std::make_shared<TFakeTicks>();
    // A routing loop: every probe is answered by a router, never by the target.
    auto icmp = std::make_shared<TScriptedIcmp>(
        [](uint8_t ttl, int) { return ttl == 0 ? std::nullopt : std::optional(RouterB); }, ticks);
    const TRun run = RunTrace(QStringLiteral("target.example"), Names(), icmp, ticks);
    const QStringList lines = run.Output.split(QStringLiteral("\r\n"));
    // Four lines come before the hops, so hop n is at index n + 3: hop 10 at 13, hop 255 at 258.
    // Numbers below 10 are padded to two places.
    EXPECT_EQ(lines.at(4), QStringLiteral(" 1. 10.0.1.1, 7 мсек"));
    EXPECT_EQ(lines.at(4 + 8), QStringLiteral(" 9. 10.0.1.1, 7 мсек"));
    EXPECT_EQ(lines.at(4 + 9), QStringLiteral("10. 10.0.1.1, 7 мсек"));
    EXPECT_EQ(lines.at(4 + 99), QStringLiteral("100. 10.0.1.1, 7 мсек"));
    EXPECT_EQ(lines.at(4 + 254), QStringLiteral("255. 10.0.1.1, 7 мсек"));
    EXPECT_EQ(lines.at(4 + 255), QStringLiteral("Трассировка маршрута завершена"));
    EXPECT_EQ(icmp->Sent().back(), 255);
}

TEST(TraceThread, NamesFromTheResolverReachTheOutputAsInertText)
{
    auto ticks = std::make_shared<TFakeTicks>();
    auto resolver = Names();
    resolver->Forward[QStringLiteral("x")] = {QStringLiteral("<b>x</b>\u202Egro.elgoog"), Target};
    // The CR LF would start a line posing as hop 9; each of the two characters becomes a U+FFFD of
    // its own.
    resolver->Reverse[Target] = QStringLiteral("<i>t</i>\r\n 9. fake [1.2.3.4]");
    auto icmp = std::make_shared<TScriptedIcmp>([](uint8_t, int) { return std::optional(Target); }, ticks);
    const TRun run = RunTrace(QStringLiteral("x"), resolver, icmp, ticks);
    const QStringList lines = run.Output.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.at(0), QStringLiteral("Хост: <b>x</b>\uFFFDgro.elgoog (<i>t</i>\uFFFD\uFFFD 9. fake [1.2.3.4])"));
    EXPECT_EQ(lines.at(4), QStringLiteral(" 1. <i>t</i>\uFFFD\uFFFD 9. fake [1.2.3.4] [192.0.2.50], 7 мсек"));
    // Six lines and the empty piece after the last CR LF. A surviving line break would split both
    // the host and the hop line, giving 9.
    EXPECT_EQ(lines.size(), 7); // no line of the name's own making
}

// Host text may hold what QString::arg takes for a place marker. With chained arg calls a %1 in
// the host could be replaced by a later value; here a%1b must come out unchanged.
TEST(HopLine, PadsTheHopNumberAndTakesTheHostTextAsItIs)
{
    struct {
        uint32_t hop;
        const char16_t *host;
        const char16_t *expected;
    } const cases[] = {
        {1, u"h", u" 1. h, 5 мсек"},
        {10, u"h", u"10. h, 5 мсек"},
        {100, u"h", u"100. h, 5 мсек"},
        {7, u"a%1b", u" 7. a%1b, 5 мсек"},
        {2, u"%3.%2.%1 [10.0.0.1]", u" 2. %3.%2.%1 [10.0.0.1], 5 мсек"},
        {3, u"%L1%%%99", u" 3. %L1%%%99, 5 мсек"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HopLine(c.hop, QString::fromUtf16(c.host), 5), QString::fromUtf16(c.expected));
}
