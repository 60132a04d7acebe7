// The display texts, in the C locale and on regional settings with other
// decimal and time separators, or with digits of their own: the digits stay
// ASCII everywhere, only the separators are the user's.

#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"
#include "tests/fakes/QStringPrinter.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <limits>

using namespace kelvora;

namespace {

// One run of the suite: the locale to set and the separators its texts are expected to carry. The
// time separator defaults to a colon, so only a locale that writes something else names it, as
// fi_FI does.
struct TLocaleCase {
    const char *locale;
    const char *decimalPoint; // UTF-8
    const char *timeSeparator = ":";
};

class TextFunctionsInLocale : public ::testing::TestWithParam<TLocaleCase> {
protected:
    // The text functions take no locale argument, so the case reaches them through QLocale's
    // default. That default belongs to the whole process, which is why TearDown puts the C locale
    // back for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale))); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // The expected text with the locale's decimal separator.
    QString Local(const char *text) const
    {
        // Only the dot changes, so "1.50 Kb" is expected as "1,50 Kb" under ru_RU. The digits stay
        // as typed, and output in Arabic or Bengali digits fails the comparison.
        return QString::fromUtf8(text).replace(QLatin1Char('.'), QString::fromUtf8(GetParam().decimalPoint));
    }
    QString LocalTime(const char *text) const
    {
        // Both colons are replaced: "01:01:02" is expected as "01.01.02" under fi_FI.
        return QString::fromLatin1(text).replace(QLatin1Char(':'), QString::fromUtf8(GetParam().timeSeparator));
    }
};

TEST_P(TextFunctionsInLocale, FormatSizeChoosesTheUnitBeforeRounding)
{
    // The raw count picks the unit, and only then is it divided and rounded to two decimals. So
    // 1048575, one short of a megabyte, stays in Kb: 1048575 / 1024 is 1023.999, which prints as
    // 1024.00. With allowGb false the megabytes keep growing, and 3 * 1024 gives 3072.00 Mb.
    // Negative counts stay in bytes.
    const struct {
        bool allowGb;
        int64_t count;
        const char *text;
    } cases[] = {
        {true, 0, "0 b"},
        {true, -5, "-5 b"},
        {true, 1023, "1023 b"},
        {true, 1024, "1.00 Kb"},
        {true, 1536, "1.50 Kb"},
        {true, 1048575, "1024.00 Kb"},
        {true, 1048576, "1.00 Mb"},
        {true, 123456789, "117.74 Mb"},
        {true, 1073741823, "1024.00 Mb"},
        {true, 1073741824, "1.00 Gb"},
        {true, 4294967295LL, "4.00 Gb"},
        {true, 10000000000LL, "9.31 Gb"},
        {false, 3LL * 1073741824, "3072.00 Mb"},
        {true, 123456789012345LL, "114978.09 Gb"}, // no thousands separator
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed value tells which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(FormatSize(c.allowGb, c.count), Local(c.text)) << c.count;
}

TEST_P(TextFunctionsInLocale, LinkSpeedsReadAsSizesPerSecond)
{
    // Speeds are divided by powers of 1024 like sizes, not by 1000: 100000000 / 1048576 is 95.37.
    const struct {
        uint64_t speed;
        const char *text;
    } cases[] = {
        {10000000, "9.54 Mb/sec"},         {100000000, "95.37 Mb/sec"},
        {1000000000, "953.67 Mb/sec"},     {10000000000ULL, "9.31 Gb/sec"}, // does not fit 32 bits
        {100000000000ULL, "93.13 Gb/sec"}, {0, "0 b/sec"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedToStr(c.speed), Local(c.text)) << c.speed;
}

TEST_P(TextFunctionsInLocale, DurationsDropWholeDays)
{
    // Whole days are taken out, so 25 hours, 90000 seconds, leave 3600 and read as one hour.
    // Negative, non-finite and huge values must be caught before any conversion to an integer,
    // which C++ leaves undefined when the value does not fit. Rounding comes before the split into
    // fields: 59.9996 becomes 60000 ms and carries into the minutes.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},
        {-6 * 3600, "00:00:00"}, // from a damaged file: no time, not 18 hours
        {-0.4, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
        {1e300, "00:00:00"},
        {59.9994, "00:00:59"}, // rounds to the millisecond, then drops it
        {59.9996, "00:01:00"},
        {3600 + 62, "01:01:02"},
        {86399, "23:59:59"},
        {86400, "00:00:00"},
        {25 * 3600, "01:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DurationToStr(c.seconds), LocalTime(c.text)) << c.seconds;
}

TEST_P(TextFunctionsInLocale, SummedHoursGoOnPastADay)
{
    // Here the hours field takes the days in and may grow past two digits: 31 days are 744 hours,
    // and the 59 seconds left over give 744:00:59. Rounding and the handling of unusable values
    // match DurationToStr.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},
        {-60, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
        {59.9996, "00:01:00"},
        {3600 + 62, "01:01:02"},
        {86400, "24:00:00"},
        {31 * 86400 + 59, "744:00:59"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HoursToStr(c.seconds), LocalTime(c.text)) << c.seconds;
}

// Arabic, Persian, Bengali and Burmese settings write digits of their own; Finnish
// separates hours with a dot; Canadian French writes "HH 'h' mm", where the
// quote is no separator.
INSTANTIATE_TEST_SUITE_P(Locales, TextFunctionsInLocale,
                         ::testing::Values(TLocaleCase{"C", "."}, TLocaleCase{"ru_RU", ","},
                                           TLocaleCase{"ar_EG", "\u066B"}, TLocaleCase{"fa_IR", "\u066B"},
                                           TLocaleCase{"bn_BD", "."}, TLocaleCase{"my_MM", "."},
                                           TLocaleCase{"fi_FI", ",", "."}, TLocaleCase{"fr_CA", ","}),
                         [](const auto &info) { return std::string(info.param.locale); });

} // namespace

TEST(TextFunctions, AddressesReadLowestByteFirst)
{
    EXPECT_EQ(IpToStr(0), "0.0.0.0");
    // The lowest byte, 0x7F, is the first octet, 127, and the highest, 0x01, is the last.
    EXPECT_EQ(IpToStr(0x0100007F), "127.0.0.1");
    EXPECT_EQ(IpToStr(0x0100A8C0), "192.168.0.1");
    EXPECT_EQ(IpToStr(0xFFFFFFFF), "255.255.255.255");
}

TEST(TextFunctions, MacAddressesAreUpperCaseHexPairs)
{
    const uint8_t mac[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    // A length of 0 still gives six zero pairs, not an empty text.
    EXPECT_EQ(MacToStr(mac, 0), "00-00-00-00-00-00");
    EXPECT_EQ(MacToStr(mac, 6), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(MacToStr(mac, 8), "00-1A-2B-3C-4D-5E-6F-70");
    EXPECT_EQ(MacToStr(mac, 20), "00-1A-2B-3C-4D-5E-6F-70"); // cut to the field
}

TEST(TextFunctions, InterfaceTypesOutsideTheTableAreOther)
{
    // Types without an entry of their own, such as 71 and 131, share one fallback text.
    const struct {
        uint32_t type;
        const char *text;
    } cases[] = {{6, "Ethernet"}, {9, "TokenRing"}, {15, "FDDI"},  {23, "PPP"},    {24, "Loopback"},
                 {28, "SLIP"},    {71, "другой"},   {1, "другой"}, {131, "другой"}};
    for (const auto &c : cases)
        EXPECT_EQ(IfTypeToStr(c.type), QString::fromUtf8(c.text)) << c.type;
}

TEST(TextFunctions, MonthCaptionIsYearAndMonthName)
{
    EXPECT_EQ(MonthCaption(DayNumberOf(QDate(2011, 3, 1))), QString::fromUtf8("2011 Март"));
    // The fraction is the time of day and must be dropped, not rounded: 0.75 on 31 March is 18:00,
    // and rounding up would caption it April.
    EXPECT_EQ(MonthCaption(DayNumberOf(QDate(2011, 3, 31)) + 0.75), QString::fromUtf8("2011 Март"));
    EXPECT_EQ(MonthCaption(40863), QString::fromUtf8("2011 Ноябрь"));
    EXPECT_EQ(MonthCaption(0), QString::fromUtf8("1899 Декабрь"));
}

TEST(TextFunctions, DayNumbersCountFromTheLastDaysOf1899)
{
    // Day 0 is 30 December 1899, which is why MonthCaption(0) above names December 1899.
    EXPECT_EQ(DayNumberOf(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DayNumberOf(QDate(1899, 12, 31)), 1);
    EXPECT_EQ(DayNumberOf(QDate(2011, 11, 16)), 40863);
    EXPECT_EQ(DayText(40863), "2011.11.16");
}
