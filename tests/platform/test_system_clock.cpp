// Today's day number agrees with the local calendar date that date(1) reads.
// CTest runs this also under faketime at dates where month and year
// arithmetic goes wrong first.

#include "platform/system/SystemClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

long DaysFrom1899(int y, int m, int d)
{
    // Count days through a UTC calendar walk, independent of the clock.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    std::tm zero{};
    zero.tm_year = -1;
    zero.tm_mon = 11;
    zero.tm_mday = 30;
    zero.tm_hour = 12;
    return std::lround(std::difftime(timegm(&t), timegm(&zero)) / 86400.0);
}

} // namespace

TEST(SystemClock, TodayIsTheLocalDateThatDateReads)
{
    int y = 0, m = 0, d = 0;
    FILE *p = popen("date +%Y-%m-%d", "r");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(std::fscanf(p, "%d-%d-%d", &y, &m, &d), 3);
    pclose(p);
    EXPECT_EQ(kelvora::TSystemClock().Today(), DaysFrom1899(y, m, d)) << y << "-" << m << "-" << d;
}

TEST(SystemClock, KnownDaysCountFromTheEndOf1899)
{
    EXPECT_EQ(DaysFrom1899(1899, 12, 31), 1);
    EXPECT_EQ(DaysFrom1899(2011, 11, 16), 40863);
}

TEST(SystemClock, TheTickCountMovesForward)
{
    kelvora::TSystemClock clock;
    const uint32_t a = clock.TickCount();
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(uint32_t(clock.TickCount() - a), 20u);
}

TEST(SystemClock, TheBootDayIsTheLocalDateOfTheKernelsBootTime)
{
    int y = 0, m = 0, d = 0;
    FILE *p = popen("date -d @\"$(awk '$1 == \"btime\" { print $2 }' /proc/stat)\" +%Y-%m-%d", "r");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(std::fscanf(p, "%d-%d-%d", &y, &m, &d), 3);
    pclose(p);
    EXPECT_EQ(kelvora::TSystemClock().BootDay(), DaysFrom1899(y, m, d)) << y << "-" << m << "-" << d;
}
