// The connection watch's log of outages and spells of latency, on rounds of
// a second each written as letters.

#include "trace/path/PathWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

// Feeds a connection watch with rounds spelled as strings, one letter a second, and checks the
// events it logs. Rounds turns a script into numbered round results, At gives the time a round
// starts, and Take hands them to the watch, whose Events and Outages are then compared. The watch
// remembers which rounds it has taken, so round numbers must go on from call to call, and a script
// that starts again at 1 needs a new watch.
const TPathEvent::TTime Base = TPathEvent::TTime{} + 1000s;

TPathEvent::TTime At(int64_t round)
{
    // Round 3 starts 1003 s after TTime{}. The offset keeps real starts apart from TTime{} itself,
    // which marks a round without probes.
    return Base + std::chrono::seconds(round);
}

// A path of three hops, the target the third. Per round, one letter:
//   t  all answer, the target in 20 ms;
//   S  the target and hop 2 take 400 ms, hop 1 stays at 1 ms;
//   -  the target is silent, hops 1 and 2 answer;
//   x  the target is silent, and only hop 1 answers, from another router;
//   0  nothing answers; ! no probe went out (a round without start).
std::vector<TPathRoundResult> Rounds(const std::string &script, int64_t first = 1)
{
    std::vector<TPathRoundResult> rounds;
    for (size_t i = 0; i < script.size(); ++i) {
        TPathRoundResult round;
        // The first letter gets the number first: Rounds("-t", 5) makes rounds 5 and 6.
        round.Round = first + int64_t(i);
        round.Start = script[i] == '!' ? TPathEvent::TTime{} : At(round.Round);
        // A hop that the letter does not set keeps its default entry, which stands for no answer.
        round.HopMs.resize(3);
        round.HopFrom.resize(3);
        const auto hop = [&](int ttl, double ms, TIpAddress from) {
            round.HopMs[size_t(ttl - 1)] = ms;
            round.HopFrom[size_t(ttl - 1)] = from;
        };
        switch (script[i]) {
        case 't':
            hop(1, 1, 0x0101000a), hop(2, 5, 0x0201000a), hop(3, 20, 0x0900000a);
            round.TargetMs = 20;
            break;
        case 'S':
            hop(1, 1, 0x0101000a), hop(2, 390, 0x0201000a), hop(3, 400, 0x0900000a);
            round.TargetMs = 400;
            break;
        case '-':
            hop(1, 1, 0x0101000a), hop(2, 5, 0x0201000a);
            break;
        case 'x':
            hop(1, 1, 0x0501000a);
            break;
        // Both 0 and ! end here with no hop and no target time; they differ only in the start set
        // above.
        default:
            break;
        }
        rounds.push_back(round);
    }
    return rounds;
}

// Start and end are round numbers. EndRound is the first round after the event, or nullopt while
// it is open; Hop 0 with address 0 means that nothing answered.
struct TExpected {
    TPathEventKind Kind;
    int64_t StartRound;
    std::optional<int64_t> EndRound;
    int Hop;
    TIpAddress HopAddress;
};

// Outages is given apart from Events, since spells of latency are logged but not counted there.
struct TCase {
    const char *Name;
    std::string Script;
    std::vector<TExpected> Events;
    int64_t Outages;
};

constexpr auto Outage = TPathEventKind::Outage;
constexpr auto Slow = TPathEventKind::Slow;

} // namespace

TEST(PathWatch, LogsOutagesAndSpellsOfLatency)
{
    // Three lost or three slow rounds make an event, dated back to the first of them. In "tt---tt"
    // rounds 3 to 5 are lost, so the outage runs from 3 to 6 and lasts 3 s. In "tS-SSt" the slow
    // rounds are 2, 4 and 5: the lost round 3 is passed over, and the spell ends at 6. In
    // "tSSS---t" the spell stays open through the outage, and the answer in round 8 ends both.
    const TCase cases[] = {
        {"an outage that ends", "tt---tt", {{Outage, 3, 6, 2, 0x0201000a}}, 1},
        {"one still open", "tt----", {{Outage, 3, std::nullopt, 2, 0x0201000a}}, 1},
        {"two lost replies are loss, not an outage", "t--t--t-t", {}, 0},
        {"a flapping target: an outage each time it is gone long enough",
         "t---t---t",
         {{Outage, 2, 5, 2, 0x0201000a}, {Outage, 6, 9, 2, 0x0201000a}},
         2},
        {"the route changes during an outage: its latest last hop", "t--xxt", {{Outage, 2, 6, 1, 0x0501000a}}, 1},
        {"nothing answers at all", "t000", {{Outage, 2, std::nullopt, 0, 0}}, 1},
        {"a silent start is an outage too", "---t", {{Outage, 1, 4, 2, 0x0201000a}}, 1},
        {"rounds without probes sent take the start of the one before", "t-!!t", {{Outage, 2, 5, 2, 0x0201000a}}, 1},
        {"a spell of latency, hop 2 the first to rise", "ttSSStt", {{Slow, 3, 6, 2, 0x0201000a}}, 0},
        {"two slow rounds are no spell", "ttSStSSt", {}, 0},
        {"a lost round neither ends nor lengthens a spell", "tS-SSt", {{Slow, 2, 6, 2, 0x0201000a}}, 0},
        {"slow from the start: the nearest hop above the threshold", "SSSt", {{Slow, 1, 4, 2, 0x0201000a}}, 0},
        {"a spell and an outage after it", "tSSS---t", {{Slow, 2, 8, 2, 0x0201000a}, {Outage, 5, 8, 2, 0x0201000a}}, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new watch for each case, as the scripts all number their rounds from 1.
        TPathWatch watch;
        watch.Take(Rounds(c.Script));
        // Must hold before the loop below, which indexes the events by the expected count.
        ASSERT_EQ(watch.Events().size(), c.Events.size());
        EXPECT_EQ(watch.Outages(), c.Outages);
        for (size_t i = 0; i < c.Events.size(); ++i) {
            const TPathEvent &event = watch.Events()[i];
            const TExpected &expected = c.Events[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(event.Kind, expected.Kind);
            // Ids count from 1 in the order of the log, outages and slow spells together.
            EXPECT_EQ(event.Id, int64_t(i) + 1);
            EXPECT_EQ(event.Start, At(expected.StartRound));
            EXPECT_EQ(event.FirstRound, expected.StartRound);
            // Stops here on a mismatch, so that End is not read below when it is empty.
            ASSERT_EQ(event.End.has_value(), expected.EndRound.has_value());
            if (expected.EndRound) {
                EXPECT_EQ(*event.End, At(*expected.EndRound));
                EXPECT_EQ(*event.Duration(), std::chrono::seconds(*expected.EndRound - expected.StartRound));
            }
            EXPECT_EQ(event.Hop, expected.Hop);
            EXPECT_EQ(event.HopAddress, expected.HopAddress);
        }
    }
}

// A reader hands in each snapshot's settled rounds, which overlap: rounds
// already taken count once.
TEST(PathWatch, RoundsHandedInAgainCountOnce)
{
    TPathWatch watch;
    EXPECT_FALSE(watch.Take(Rounds("tt")));
    // Rounds 1 and 2 are known already; 3 to 5 are new and open an outage, so Take returns true.
    EXPECT_TRUE(watch.Take(Rounds("tt---", 1)));
    EXPECT_FALSE(watch.Take(Rounds("tt---", 1)));
    // Rounds 4 and 5 once more, now as a shorter piece: nothing new, so false.
    EXPECT_FALSE(watch.Take(Rounds("--", 4)));
    ASSERT_EQ(watch.Events().size(), 1u);
    EXPECT_FALSE(watch.Events()[0].End);
    // Round 5 is known and round 6 brings the answer: the open outage gets its end and no second
    // event appears.
    EXPECT_TRUE(watch.Take(Rounds("-t", 5)));
    ASSERT_EQ(watch.Events().size(), 1u);
    EXPECT_EQ(watch.Events()[0].End, At(6));
    EXPECT_EQ(watch.Outages(), 1);
}

TEST(PathWatch, KeepsTheLatestEventsAndCountsAllOutages)
{
    TPathWatch watch;
    std::string script;
    // Each "---t" is one complete outage: three lost rounds open it, and the answer closes it so
    // that the next one counts apart.
    for (size_t i = 0; i < TPathWatch::KeptEvents + 5; ++i)
        script += "---t";
    watch.Take(Rounds(script));
    EXPECT_EQ(watch.Events().size(), TPathWatch::KeptEvents);
    // The total includes the five outages no longer in the list.
    EXPECT_EQ(watch.Outages(), int64_t(TPathWatch::KeptEvents + 5));
    // The oldest events, ids 1 to 5, were dropped; ids are not given out anew, so the list begins
    // at 6.
    EXPECT_EQ(watch.Events().front().Id, 6);
}
