#include "lanmon/DisplayText.h"

#include "platform/interfaces/DayNumber.h"
#include "platform/interfaces/IfTableSource.h"

#include <QLocale>

#include <cmath>

namespace kelvora {

const QString MonthNames[13] = {
    QString(),
    QStringLiteral("Январь"),
    QStringLiteral("Февраль"),
    QStringLiteral("Март"),
    QStringLiteral("Апрель"),
    QStringLiteral("Май"),
    QStringLiteral("Июнь"),
    QStringLiteral("Июль"),
    QStringLiteral("Август"),
    QStringLiteral("Сентябрь"),
    QStringLiteral("Октябрь"),
    QStringLiteral("Ноябрь"),
    QStringLiteral("Декабрь"),
};

QString IpToStr(uint32_t address)
{
    QString s;
    for (int i = 0; i < 4; ++i) {
        s += QString::number(address & 0xFF);
        if (i < 3)
            s += QLatin1Char('.');
        address >>= 8;
    }
    return s;
}

QString MacToStr(const uint8_t (&addr)[8], uint32_t length)
{
    if (length == 0)
        return QStringLiteral("00-00-00-00-00-00");
    if (length > 8)
        length = 8;
    QString s;
    for (uint32_t i = 0; i < length; ++i) {
        if (i)
            s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(addr[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

QString IfTypeToStr(uint32_t type)
{
    switch (type) {
    case IF_TYPE_ETHERNET_CSMACD:
        return QStringLiteral("Ethernet");
    case IF_TYPE_ISO88025_TOKENRING:
        return QStringLiteral("TokenRing");
    case IF_TYPE_FDDI:
        return QStringLiteral("FDDI");
    case IF_TYPE_PPP:
        return QStringLiteral("PPP");
    case IF_TYPE_SOFTWARE_LOOPBACK:
        return QStringLiteral("Loopback");
    case IF_TYPE_SLIP:
        return QStringLiteral("SLIP");
    default:
        return QStringLiteral("другой");
    }
}

QString SpeedToStr(uint64_t speed)
{
    // Bits per second, shown in steps of 1024 like a byte count.
    return FormatSize(true, static_cast<int64_t>(speed)) + QStringLiteral("/sec");
}

namespace {

// Digits stay ASCII in every locale, as in "1023 b" and the durations beside
// them; only the decimal separator is the user's (QLocale::toString would
// write Arabic-Indic digits for ar_EG or fa_IR).
QString TwoDecimals(double value)
{
    QString text = QString::number(value, 'f', 2);
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    if (point >= 0)
        text.replace(point, 1, QLocale().decimalPoint());
    return text;
}

// The mark right after the hours of the user's short time format; a colon
// where the hours are followed by a space or quoted text ("HH 'h' mm").
QString TimeSeparator()
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    if (i < format.size() && !format[i].isLetterOrNumber() && !format[i].isSpace() && format[i] != QLatin1Char('\''))
        return QString(format[i]);
    return QStringLiteral(":");
}

} // namespace

QString FormatSize(bool allowGb, int64_t count)
{
    if (count < 1024)
        return QString::number(count) + QStringLiteral(" b");
    if (count < 1048576)
        return TwoDecimals(double(count) / 1024.0) + QStringLiteral(" Kb");
    if (count >= 1073741824 && allowGb)
        return TwoDecimals(double(count) / 1073741824.0) + QStringLiteral(" Gb");
    return TwoDecimals(double(count) / 1048576.0) + QStringLiteral(" Mb");
}

QString DurationToStr(double seconds)
{
    // Online time from a damaged or crafted file may be negative or no number
    // at all: that is no time online, not the complement of a day.
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 0;
    const double fraction = seconds / 86400.0;
    const double dayPart = fraction - std::floor(fraction);
    int64_t ms = std::llround(dayPart * 86400000.0) % 86400000;
    if (ms < 0)
        ms += 86400000;
    const int64_t totalSeconds = ms / 1000;
    const QString sep = TimeSeparator();
    const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(totalSeconds / 3600) + sep + two(totalSeconds / 60 % 60) + sep + two(totalSeconds % 60);
}

QString HoursToStr(double seconds)
{
    // A total of many days' records can pass a day many times over; none of
    // it is dropped. Nothing sums to more than 2^53 ms, where whole
    // milliseconds stop being exact.
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 9e12)
        seconds = 0;
    const int64_t totalSeconds = std::llround(seconds * 1000.0) / 1000;
    const QString sep = TimeSeparator();
    const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(totalSeconds / 3600) + sep + two(totalSeconds / 60 % 60) + sep + two(totalSeconds % 60);
}

QString MonthCaption(double dateTime)
{
    const QDate date = DateOfDayNumber(static_cast<int64_t>(std::floor(dateTime)));
    return QString::number(date.year()) + QLatin1Char(' ') + MonthNames[date.month()];
}

// "yyyy.MM.dd" with literal points in every locale.
QString DayText(int32_t day)
{
    return DateOfDayNumber(day).toString(QStringLiteral("yyyy.MM.dd"));
}

} // namespace kelvora
