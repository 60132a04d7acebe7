// When the archive list shown is read again: only a list whose days take in
// the day being counted, at most once a second, and a day shown at midnight
// once more for its last seconds and then never again.

#include "tests/fakes/FakeIfTableSource.h"
#include "app/lists/LiveArchiveRange.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

struct TStep {
    uint32_t ms; // the time since the step before
    int days;    // the days the clock has gone on by since the step before
    bool due;    // the list is to be read again
};

struct TLiveCase {
    const char *name;
    int from; // the days shown, from today
    int to;
    std::vector<TStep> steps;
    uint32_t startTick = 1000;
};

void PrintTo(const TLiveCase &c, std::ostream *os)
{
    *os << c.name;
}

class LiveArchiveRange : public ::testing::TestWithParam<TLiveCase> {};

TEST_P(LiveArchiveRange, ReadsAgainOnlyWhatIsBeingCounted)
{
    const TLiveCase &c = GetParam();
    TFakeClock clock;
    clock.Tick = c.startTick;
    const int32_t today = clock.Day;
    TLiveArchiveRange live(clock);
    live.Filled(today + c.from, today + c.to);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        clock.Tick += c.steps[i].ms;
        clock.Day += c.steps[i].days;
        EXPECT_EQ(live.Due(), c.steps[i].due) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveArchiveRange,
    ::testing::Values(
        // Twice a tick would be read twice a second: once a second at most.
        TLiveCase{"TodaysDay", 0, 0, {{500, 0, false}, {499, 0, false}, {1, 0, true}, {500, 0, false}, {500, 0, true}}},
        TLiveCase{"TodaysMonth", -16, 14, {{1000, 0, true}, {3000, 0, true}}},
        TLiveCase{"APastDay", -1, -1, {{1000, 0, false}, {60000, 0, false}}},
        TLiveCase{"APastMonth", -60, -31, {{1000, 0, false}, {60000, 0, false}}},
        // A day not yet counted (the clock set back) is not read either.
        TLiveCase{"ADayAhead", 1, 1, {{1000, 0, false}}},
        // The day shown at midnight: read once more, then left as it is.
        TLiveCase{"TodayAtMidnight", 0, 0, {{1000, 0, true}, {1000, 1, true}, {1000, 0, false}, {60000, 1, false}}},
        // The month goes on into its next day; at its end it stops.
        TLiveCase{"TheMonthAtMidnight", -1, 1, {{1000, 1, true}, {1000, 0, true}, {1000, 1, true}, {1000, 0, false}}},
        TLiveCase{"TheTickCountWraps", 0, 0, {{999, 0, false}, {1, 0, true}}, 0xFFFFFE00u}),
    [](const ::testing::TestParamInfo<TLiveCase> &info) { return std::string(info.param.name); });

TEST(LiveArchiveRangeShown, AListNoLongerShownIsNotReadUntilFilledAgain)
{
    TFakeClock clock;
    TLiveArchiveRange live(clock);
    EXPECT_FALSE(live.Due()) << "nothing filled yet";
    live.Filled(clock.Day, clock.Day);
    live.Stopped();
    clock.Tick += 5000;
    EXPECT_FALSE(live.Due());
    // Filled again: a second from the fill, not from the last read.
    live.Filled(clock.Day, clock.Day);
    clock.Tick += 999;
    EXPECT_FALSE(live.Due());
    clock.Tick += 1;
    EXPECT_TRUE(live.Due());
}

} // namespace
