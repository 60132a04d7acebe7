// The units of a cap's limit: a carrier's decimal GB apart from the
// program's binary Gb, read from texts and told back exactly, and the rules
// file keeping the unit while a file of bytes alone reads as it always did.

#include "tests/fakes/QStringPrinter.h"
#include "stats/quota/QuotaRule.h"
#include "stats/quota/QuotaUnits.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Each text goes through ParseQuotaSize and must give a byte count with its unit, or nothing. A
// fraction may use a dot or a comma and the space before the unit may be missing, but a minus, an
// exponent, a second dot or a space inside the unit refuses the whole text. At the edges,
// 9223372036 GB is still below the int64 limit of 9223372036854775807 and one GB more is past it;
// 8388608 TiB is 2^23 times 2^40, exactly 2^63, one byte too many.
TEST(QuotaUnits, SizesReadFromTexts)
{
    const struct {
        const char *Text;
        std::optional<int64_t> Bytes;
        // Compared only where Bytes has a value; in the refused rows it is a filler.
        TQuotaUnit Unit;
    } cases[] = {
        {"50 GB", 50000000000, TQuotaUnit::GB},
        {"50GB", 50000000000, TQuotaUnit::GB},
        {"50 gb", 50000000000, TQuotaUnit::GB},
        {"50 GiB", 53687091200, TQuotaUnit::GiB},
        {"50 Gb", 53687091200, TQuotaUnit::GiB}, // the program's own Gb is binary
        {"1.5 GB", 1500000000, TQuotaUnit::GB},
        {"1,5 GiB", 1610612736, TQuotaUnit::GiB},
        {"500 MB", 500000000, TQuotaUnit::MB},
        {"2 TB", 2000000000000, TQuotaUnit::TB},
        {"1 TiB", 1099511627776, TQuotaUnit::TiB},
        {"1 kB", 1000, TQuotaUnit::KB},
        {"1 KiB", 1024, TQuotaUnit::KiB},
        {"1 Kb", 1024, TQuotaUnit::KiB},
        {"123", 123, TQuotaUnit::Byte},
        {" 123 b ", 123, TQuotaUnit::Byte},
        {"0.0000000001 GB", 0, TQuotaUnit::GB},        // rounded to the byte
        {"0.123456789 GB", 123456789, TQuotaUnit::GB}, // exact, no double in between
        {"9223372036 GB", 9223372036000000000, TQuotaUnit::GB},
        {"9223372037 GB", std::nullopt, TQuotaUnit::GB}, // past int64
        {"8388608 TiB", std::nullopt, TQuotaUnit::TiB},
        {"-5 GB", std::nullopt, TQuotaUnit::GB},
        {"GB", std::nullopt, TQuotaUnit::GB},
        {"", std::nullopt, TQuotaUnit::GB},
        {"5 PB", std::nullopt, TQuotaUnit::GB},
        {"5 G B", std::nullopt, TQuotaUnit::GB},
        {"1e9", std::nullopt, TQuotaUnit::GB},
        {"1.5.2 GB", std::nullopt, TQuotaUnit::GB},
    };
    for (const auto &c : cases) {
        const auto size = ParseQuotaSize(QString::fromUtf8(c.Text));
        // Both optionals are dereferenced below, so they must first agree on whether there is a
        // size at all.
        ASSERT_EQ(size.has_value(), c.Bytes.has_value()) << c.Text;
        if (!size)
            continue;
        EXPECT_EQ(size->Bytes, *c.Bytes) << c.Text;
        EXPECT_EQ(size->Unit, c.Unit) << c.Text;
    }
}

// The number is exact or absent, not rounded: 1234567 bytes are 1.234567 in MB, six decimals, but
// 0.001234567 in GB, nine decimals, so GB gives the empty text. 2883584 bytes divided by 1048576
// give 2.75.
TEST(QuotaUnits, ANumberInAUnitGivesTheBytesBackExactly)
{
    const struct {
        int64_t Bytes;
        TQuotaUnit Unit;
        const char *Number; // "" when no short number gives the bytes back
    } cases[] = {
        {50000000000, TQuotaUnit::GB, "50"},  {1500000000, TQuotaUnit::GB, "1.5"},
        {1610612736, TQuotaUnit::GiB, "1.5"}, {1234567, TQuotaUnit::MB, "1.234567"},
        {1234567, TQuotaUnit::GB, ""},        {1073741825, TQuotaUnit::GiB, ""},
        {53687091200, TQuotaUnit::GiB, "50"}, {53687091200, TQuotaUnit::GB, ""}, // seven decimals
        {7, TQuotaUnit::Byte, "7"},           {2883584, TQuotaUnit::MiB, "2.75"},
    };
    for (const auto &c : cases) {
        const QString number = QuotaSizeNumber(c.Bytes, c.Unit);
        EXPECT_EQ(number, QString::fromLatin1(c.Number)) << c.Bytes;
        if (!number.isEmpty()) {
            // Joining the number with QuotaUnitName also holds the printed unit names to ones that
            // ParseQuotaSize reads. The empty number is left out because a unit alone is refused.
            const auto back = ParseQuotaSize(number + QLatin1Char(' ') + QuotaUnitName(c.Unit));
            ASSERT_TRUE(back) << qPrintable(number);
            EXPECT_EQ(back->Bytes, c.Bytes);
        }
    }
}

// Decimal divides by powers of 1000, otherwise by powers of 1024: 50000000000 bytes are 50.00 GB,
// or 46.57 Gb after division by 1073741824. Below the first step the count stays whole, so 1000
// bytes are 1.00 kB in one system and still 1000 b in the other.
TEST(QuotaUnits, SizesAreToldInTheRulesSystem)
{
    // The expected texts have a dot as the decimal mark, so the default locale is pinned rather
    // than taken from the machine.
    QLocale::setDefault(QLocale::c());
    const struct {
        int64_t Bytes;
        bool Decimal;
        const char *Text;
    } cases[] = {
        {50000000000, true, "50.00 GB"},  {50000000000, false, "46.57 Gb"}, {999, true, "999 b"},
        {1000, true, "1.00 kB"},          {1000, false, "1000 b"},          {1500000, true, "1.50 MB"},
        {2500000000000, true, "2.50 TB"}, {1073741824, false, "1.00 Gb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuotaSizeText(c.Bytes, c.Decimal), QString::fromLatin1(c.Text)) << c.Bytes;
}

// A file of bytes alone reads as it always did (binary, no unit); a limit
// with its unit, written either way, is kept as bytes and the unit.
TEST(QuotaUnits, TheRulesFileKeepsTheUnitAndReadsOldFilesAsBefore)
{
    const auto rules = ParseQuotaRules(R"({"quotas": [
      {"name": "Old", "direction": "total", "limit_bytes": 53687091200, "period": "day"},
      {"name": "Carrier", "direction": "total", "limit": "50 GB", "period": "day"},
      {"name": "Kept", "direction": "total", "limit_bytes": 1500000000, "limit_unit": "GB", "period": "day"},
      {"name": "Binary", "direction": "total", "limit": "1.5 GiB", "period": "day", "warn_projection": true}
    ]})");
    ASSERT_TRUE(rules) << rules.Error().Text().toStdString();
    EXPECT_EQ((*rules)[0].LimitBytes, 53687091200);
    // No unit is kept as nullopt, not as Byte, so that the writer can leave the field out again.
    EXPECT_EQ((*rules)[0].LimitUnit, std::nullopt);
    EXPECT_EQ((*rules)[1].LimitBytes, 50000000000);
    EXPECT_EQ((*rules)[1].LimitUnit, TQuotaUnit::GB);
    EXPECT_EQ((*rules)[2].LimitBytes, 1500000000);
    EXPECT_EQ((*rules)[2].LimitUnit, TQuotaUnit::GB);
    EXPECT_EQ((*rules)[3].LimitBytes, 1610612736);
    EXPECT_EQ((*rules)[3].LimitUnit, TQuotaUnit::GiB);
    EXPECT_FALSE((*rules)[0].WarnProjection) << "off unless the file says it";
    EXPECT_TRUE((*rules)[3].WarnProjection);
    const QByteArray json = QuotaRulesJson(*rules);
    // The period follows the bytes directly in this pattern, which proves that no limit_unit was
    // written between them.
    EXPECT_TRUE(json.contains(R"("limit_bytes": 53687091200, "period")")) << json.constData();
    EXPECT_TRUE(json.contains(R"("limit_bytes": 50000000000, "limit_unit": "GB")")) << json.constData();
    // What was written is read once more and compared as whole rules, so a field lost on either
    // way shows up here.
    const auto again = ParseQuotaRules(json);
    ASSERT_TRUE(again) << again.Error().Text().toStdString();
    EXPECT_EQ(*again, *rules);

    // Field is the name the error must carry. A limit given as text may not stand beside
    // limit_bytes or limit_unit, and the blame then falls on limit.
    const struct {
        const char *Limit;
        const char *Field;
    } faults[] = {
        {R"("limit": "50 PB")", "limit"},
        {R"("limit": 50)", "limit"},
        {R"("limit": "0 GB")", "limit"},
        {R"("limit": "50 GB", "limit_bytes": 5)", "limit"},
        {R"("limit": "50 GB", "limit_unit": "GB")", "limit"},
        {R"("limit_bytes": 5, "limit_unit": "parsecs")", "limit_unit"},
        {R"("limit_bytes": 5, "warn_projection": "yes")", "warn_projection"},
    };
    for (const auto &f : faults) {
        // The fragment is spliced into a rule that is otherwise complete, so the error can come
        // only from the fragment.
        const auto parsed = ParseQuotaRules(QByteArray(R"({"quotas": [{"name": "A", "direction": "total", )") + f.Limit
                                            + R"(, "period": "day"}]})");
        ASSERT_FALSE(parsed) << f.Limit;
        EXPECT_EQ(parsed.Error().Field, QLatin1String(f.Field)) << f.Limit;
    }
}

} // namespace
