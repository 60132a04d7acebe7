// Days and addresses as the report's command line, the rules file and the
// rule dialog read them: what is refused rather than guessed at.

#include "platform/interfaces/Ipv4Address.h"
#include "tests/fakes/QStringPrinter.h"
#include "lanmon/TypedText.h"

#include <gtest/gtest.h>

using namespace kelvora;

TEST(TypedText, IsoDayTakesExactlyOneRealDay)
{
    const struct {
        const char *text;
        const char *day; // as Qt::ISODate writes it; empty: refused
    } cases[] = {
        {"2026-01-05", "2026-01-05"},
        {"2024-02-29", "2024-02-29"},
        {"2026-02-29", ""},
        {"2026-13-01", ""},
        {"2026-1-5", ""},
        {"2026-01-05T00:00", ""},
        {" 2026-01-05", ""},
        {"2026-01-05\n", ""},
        {"-2026-01-05", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const auto day = IsoDay(QString::fromUtf8(c.text));
        EXPECT_EQ(day ? day->toString(Qt::ISODate) : QString(), QString::fromUtf8(c.day)) << c.text;
    }
}

TEST(TypedText, DottedIpv4TakesFourDecimalOctetsAndNothingElse)
{
    const uint8_t octets[4] = {192, 168, 0, 1};
    EXPECT_EQ(DottedIpv4(QStringLiteral("192.168.0.1")), Ipv4FromOctets(octets));
    for (const QString &text : {QStringLiteral("10.0.0.256"), QStringLiteral("10.0.0"), QStringLiteral(" 10.0.0.2"),
                                QStringLiteral("010.0.0.2"), QStringLiteral("10.0.0.2/24"), QString(),
                                QStringLiteral("10.0.0.2") + QChar(0) + QStringLiteral("junk")})
        EXPECT_FALSE(DottedIpv4(text)) << text.toStdString();
}
