// The desktop's notices of the path target's outages, and what the log's
// lines and the notices say.

#include "run/PathOutageNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

// Short scripts, one character per one-second round, become round results that a TPathWatch takes
// in, and the Russian texts that come out are compared whole. In the notice tests
// TPathOutageNotices reads the watch at each Update and sends through this notifier, which keeps
// every notice and, with Fail set, calls notShown before Send returns. The log test hands the
// watch's events to PathEventLine directly. A round's number fixes its time on both clocks, so
// numbering has to run on from one Take to the next.
class TRecordingNotifier final : public INotifier {
public:
    std::vector<TNotice> Sent;
    bool Fail = false;
    void Send(const TNotice &notice, std::function<void(const QString &)> notShown) override
    {
        Sent.push_back(notice);
        if (Fail)
            notShown(QStringLiteral("no server"));
    }
    void SetActivated(std::function<void(const QString &)>) override {}
};

// Both stand for round 0, so round n starts n seconds after 14:00:00 and the expected times can be
// read off the scripts.
const TPathEvent::TTime Base = TPathEvent::TTime{} + 1000s;
const QDateTime WallBase(QDate(2027, 1, 4), QTime(14, 0, 0));

// Rounds of a second from round `first`: t the target answers in 20 ms
// (hop 1 in 1 ms), S in 400 ms, - only hop 1 answers, 0 none does.
std::vector<TPathRoundResult> Rounds(const std::string &script, int64_t first = 1)
{
    std::vector<TPathRoundResult> rounds;
    for (size_t i = 0; i < script.size(); ++i) {
        TPathRoundResult round;
        round.Round = first + int64_t(i);
        round.Start = Base + std::chrono::seconds(round.Round);
        round.HopMs.resize(2);
        round.HopFrom.resize(2);
        if (script[i] != '0') {
            // In an S round the delay is already there at hop 1, 390 of the 400 ms, which is why
            // the latency line names hop 1 as where the rise begins.
            round.HopMs[0] = script[i] == 'S' ? 390.0 : 1.0;
            round.HopFrom[0] = 0x0101000a;
        }
        if (script[i] == 't' || script[i] == 'S') {
            round.TargetMs = script[i] == 'S' ? 400.0 : 20.0;
            round.HopMs[1] = round.TargetMs;
            round.HopFrom[1] = 0x0900000a;
        }
        rounds.push_back(round);
    }
    return rounds;
}

// The clock as it stands at the start of round `round`.
TPathEventClock ClockAt(int64_t round)
{
    return {Base + std::chrono::seconds(round), WallBase.addSecs(round)};
}

} // namespace

TEST(PathOutageNotices, OneNoticePerOutageWhileItLasts)
{
    TRecordingNotifier notifier;
    TPathOutageNotices notices(notifier);
    TPathWatch watch;
    const QString target = QStringLiteral("gw.example");
    // Read after every round, as the program does.
    int64_t round = 1;
    const auto feed = [&](const std::string &script) {
        for (const char c : script) {
            // Each call builds a single round, so its number must be passed; otherwise every one
            // would be round 1.
            watch.Take(Rounds(std::string(1, c), round));
            notices.Update(target, watch, ClockAt(round));
            ++round;
        }
    };
    feed("tt");
    EXPECT_TRUE(notifier.Sent.empty());
    // Rounds 3 to 7, hence an outage since 14:00:03.
    feed("-----");
    ASSERT_EQ(notifier.Sent.size(), 1u) << "an outage is told once, however long it lasts";
    EXPECT_EQ(notifier.Sent[0].Key, QStringLiteral("path-outage"));
    EXPECT_EQ(notifier.Sent[0].Summary, QStringLiteral("Нет связи с gw.example"));
    EXPECT_EQ(notifier.Sent[0].Body,
              QStringLiteral("Узел не отвечает с 14:00:03. Последним отвечает хоп 1 (10.0.1.1)."));
    feed("tSSSSt");
    EXPECT_EQ(notifier.Sent.size(), 1u) << "its end and a spell of latency are for the log, not the desktop";
    // The six rounds before were 8 to 13, so this outage starts at round 14. Hop 1 is silent too,
    // so the text names no last answering hop.
    feed("000t");
    ASSERT_EQ(notifier.Sent.size(), 2u);
    EXPECT_EQ(notifier.Sent[1].Body, QStringLiteral("Узел не отвечает с 14:00:14. Не отвечает ни один узел пути."));
}

TEST(PathOutageNotices, AnOutageOverBeforeItIsReadIsNotTold)
{
    TRecordingNotifier notifier;
    notifier.Fail = true;
    TPathOutageNotices notices(notifier);
    TPathWatch watch;
    // The outage of rounds 2 to 4 has ended with round 5 before the first Update sees it.
    watch.Take(Rounds("t---t"));
    notices.Update(QStringLiteral("gw.example"), watch, ClockAt(6));
    EXPECT_TRUE(notifier.Sent.empty());
    watch.Take(Rounds("---", 6));
    notices.Update(QStringLiteral("gw.example"), watch, ClockAt(9));
    // A second read of the same ongoing outage, after the first send was reported as not shown.
    notices.Update(QStringLiteral("gw.example"), watch, ClockAt(9));
    EXPECT_EQ(notifier.Sent.size(), 1u) << "a notice no server took is logged, not sent again";
}

TEST(PathEventText, TheLogsLines)
{
    TPathWatch watch;
    // Outage in rounds 2 to 4, latency in 6 to 8, and an outage from 10 still open. A spell ends
    // at the start of the first good round, so the first lasts 5 - 2 = 3 seconds.
    watch.Take(Rounds("t---tSSSt---"));
    ASSERT_EQ(watch.Events().size(), 3u);
    const TPathEventClock clock = ClockAt(14);
    EXPECT_EQ(PathEventLine(watch.Events()[0], 200, clock),
              QStringLiteral("Нет связи 14:00:02 – 14:00:05 (0:00:03), последним отвечал хоп 1 (10.0.1.1)"));
    EXPECT_EQ(
        PathEventLine(watch.Events()[1], 200, clock),
        QStringLiteral("Задержка выше 200 мсек 14:00:06 – 14:00:09 (0:00:03), до 400 мсек, рост с хопа 1 (10.0.1.1)"));
    EXPECT_EQ(PathEventLine(watch.Events()[2], 200, clock),
              QStringLiteral("Нет связи с 14:00:10, последним отвечает хоп 1 (10.0.1.1)"));
    // Read the next day: the date too, and hours past a day.
    const TPathEventClock later{clock.Now + 30h, clock.WallNow.addSecs(30 * 3600)};
    EXPECT_EQ(PathEventLine(watch.Events()[2], 200, later),
              QStringLiteral("Нет связи с 04.01.2027 14:00:10, последним отвечает хоп 1 (10.0.1.1)"));
    // Round 108013 starts 30 hours and 13 seconds after 14:00:00, at 20:00:13 the next day. It
    // closes the outage of round 10 after 108003 seconds, or 30:00:03.
    watch.Take(Rounds("t", 13 + 30 * 3600));
    EXPECT_EQ(
        PathEventLine(watch.Events()[2], 200, later),
        QStringLiteral("Нет связи 04.01.2027 14:00:10 – 20:00:13 (30:00:03), последним отвечал хоп 1 (10.0.1.1)"));
}
