/*
 * Converts data sizes between text and bytes, in binary and decimal units. Names and factors come
 * from one table, which the functions reach through Info or search by name. ParseQuotaSize reads a
 * size, QuotaSizeNumber writes one that converts back to the same bytes or gives nothing, and
 * QuotaSizeText rounds for reading, so its text may not give the bytes back.
 */
#include "stats/quota/QuotaUnits.h"

#include "lanmon/DisplayText.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace kelvora {

namespace {

struct TUnitInfo {
    TQuotaUnit Unit;
    const char *Name;
    int64_t Bytes;
};
// Names have to stay distinct in lower case, because QuotaUnitNamed compares them that way and
// takes the first match.
constexpr std::array<TUnitInfo, 9> kUnits{{
    {TQuotaUnit::Byte, "b", 1},
    {TQuotaUnit::KiB, "KiB", 1024},
    {TQuotaUnit::MiB, "MiB", 1024LL * 1024},
    {TQuotaUnit::GiB, "GiB", 1024LL * 1024 * 1024},
    {TQuotaUnit::TiB, "TiB", 1024LL * 1024 * 1024 * 1024},
    {TQuotaUnit::KB, "kB", 1000},
    {TQuotaUnit::MB, "MB", 1000LL * 1000},
    {TQuotaUnit::GB, "GB", 1000LL * 1000 * 1000},
    {TQuotaUnit::TB, "TB", 1000LL * 1000 * 1000 * 1000},
}};

const TUnitInfo &Info(TQuotaUnit unit)
{
    for (const TUnitInfo &info : kUnits)
        if (info.Unit == unit)
            return info;
    // A value missing from the table is treated as bytes; the factor of 1 keeps callers that
    // divide by it from dividing by zero.
    return kUnits[0];
}

} // namespace

QString QuotaUnitName(TQuotaUnit unit)
{
    return QLatin1String(Info(unit).Name);
}

int64_t QuotaUnitBytes(TQuotaUnit unit)
{
    return Info(unit).Bytes;
}

bool IsDecimalUnit(TQuotaUnit unit)
{
    return unit == TQuotaUnit::KB || unit == TQuotaUnit::MB || unit == TQuotaUnit::GB || unit == TQuotaUnit::TB;
}

std::optional<TQuotaUnit> QuotaUnitNamed(const QString &name)
{
    // The program's own texts first, as written: "Gb" is its binary unit.
    if (name == QLatin1String("Kb"))
        return TQuotaUnit::KiB;
    if (name == QLatin1String("Mb"))
        return TQuotaUnit::MiB;
    if (name == QLatin1String("Gb"))
        return TQuotaUnit::GiB;
    if (name == QLatin1String("Tb"))
        return TQuotaUnit::TiB;
    // Case is dropped only after the exact forms above: "Gb" has already returned GiB, while "GB"
    // and "gb" go on to the table and give GB.
    const QString lower = name.toLower();
    if (lower == QLatin1String("b") || lower == QStringLiteral("байт") || lower == QLatin1String("bytes"))
        return TQuotaUnit::Byte;
    for (const TUnitInfo &info : kUnits)
        if (lower == QString::fromLatin1(info.Name).toLower())
            return info.Unit;
    return std::nullopt;
}

std::optional<TQuotaSize> ParseQuotaSize(const QString &text)
{
    // There is no place for a sign, so "-5 GB" does not match. In "1.5.2" the number is "1.5" and
    // ".2" is left as the unit, which is then refused as unknown.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(\\S*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unitName = match.captured(2);
    const auto unit = unitName.isEmpty() ? std::optional(TQuotaUnit::Byte) : QuotaUnitNamed(unitName);
    if (!unit)
        return std::nullopt;
    // Whole and fraction apart: 50 GB is exactly 50 000 000 000 bytes, with
    // no double's rounding in between.
    const QStringList parts = match.captured(1).split(QRegularExpression(QStringLiteral("[.,]")));
    const int64_t factor = QuotaUnitBytes(*unit);
    bool ok = false;
    const qulonglong whole = parts[0].toULongLong(&ok);
    // Dividing the limit avoids a product that overflows: for TB the largest whole number let
    // through is 9223372. Digits too many for 64 bits clear ok instead.
    if (!ok || whole > qulonglong(std::numeric_limits<int64_t>::max() / factor))
        return std::nullopt;
    int64_t bytes = int64_t(whole) * factor;
    if (parts.size() > 1) {
        // At most 18 digits of a fraction matter to a byte of a TB.
        const QString digits = parts[1].left(18);
        // For "1.5 GiB" this is 5 / 10, and half the factor, 536870912, joins 1073741824 to make
        // 1610612736.
        const long double fraction = digits.toULongLong() / std::pow(10.0L, digits.size());
        const int64_t part = std::llround(fraction * (long double)factor);
        if (bytes > std::numeric_limits<int64_t>::max() - part)
            return std::nullopt;
        bytes += part;
    }
    return TQuotaSize{bytes, *unit};
}

QString QuotaSizeNumber(int64_t bytes, TQuotaUnit unit)
{
    const int64_t factor = QuotaUnitBytes(unit);
    const int64_t whole = bytes / factor;
    const int64_t rest = bytes % factor;
    if (rest == 0)
        return QString::number(whole);
    // Takes one more decimal at a time until the number converts back. For 1610612736 in GiB the
    // rest is 536870912, and one decimal already gives 5, hence "1.5".
    for (int decimals = 1; decimals <= 6; ++decimals) {
        const long double scale = std::pow(10.0L, decimals);
        const int64_t digits = std::llround((long double)rest / (long double)factor * scale);
        // This also turns away digits rounded up to a whole unit: 0.96 at one decimal becomes 10
        // tenths, which converts to the full factor and not to rest.
        if (std::llround(digits / scale * (long double)factor) != rest)
            continue;
        // Restores leading zeros: 50 MB in GB yields 5 at two decimals, which has to become "05"
        // to read "0.05".
        QString fraction = QString::number(digits).rightJustified(decimals, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        return QString::number(whole) + QLatin1Char('.') + fraction;
    }
    return QString();
}

QString QuotaSizeText(int64_t bytes, bool decimal)
{
    if (!decimal)
        return FormatSize(true, bytes);
    const auto twoDecimals = [](double value) {
        QString text = QString::number(value, 'f', 2);
        // QString::number writes a dot in every locale, so it is exchanged for the user's own
        // decimal sign.
        const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
        if (point >= 0)
            text.replace(point, 1, QLocale().decimalPoint());
        return text;
    };
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" b");
    static constexpr std::array<TQuotaUnit, 4> units{TQuotaUnit::KB, TQuotaUnit::MB, TQuotaUnit::GB, TQuotaUnit::TB};
    // The units ascend, so the last one that fits wins: 50 000 000 000 passes kB, MB and GB but
    // not TB.
    TQuotaUnit unit = TQuotaUnit::KB;
    for (const TQuotaUnit u : units)
        if (bytes >= QuotaUnitBytes(u))
            unit = u;
    return twoDecimals(double(bytes) / double(QuotaUnitBytes(unit))) + QLatin1Char(' ') + QuotaUnitName(unit);
}

} // namespace kelvora
