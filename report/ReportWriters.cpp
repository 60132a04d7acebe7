/*
 * Turns report rows into a table for reading and into JSON and CSV for other programs. The writers
 * print the rows in the order they get them and neither sort nor merge. Table cells pass through
 * display helpers, while JSON and CSV carry plain integers and ISO dates. The table alone ends
 * with a total, taken from ReportTotal.
 */
#include "report/ReportWriters.h"

#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"
#include "lanmon/TextColumns.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

namespace kelvora {

namespace {

QByteArray IsoDate(int32_t day)
{
    return DateOfDayNumber(day).toString(Qt::ISODate).toLatin1();
}

// The shortest text that reads back as the same double; in the C locale.
QByteArray Seconds(double seconds)
{
    return QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest);
}

// A spreadsheet's column: always three decimals (milliseconds), so that a
// sum of seconds never shows as 131.63299999999995.
QByteArray FixedSeconds(double seconds)
{
    return QByteArray::number(seconds, 'f', 3);
}

// Received and sent together; a sum past the largest count stays there.
int64_t Both(const TReportRow &row)
{
    int64_t sum = 0;
    // Two counts can overflow only when they share a sign, so the sign of Sent alone picks the
    // limit: Received at the int64 maximum plus a Sent of 1 stays at the maximum.
    if (__builtin_add_overflow(row.Received, row.Sent, &sum))
        return row.Sent > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

using TTableLine = std::array<QString, 7>;

TTableLine TableLine(const QString &date, const QString &address, const TReportRow &row)
{
    // The cells follow the order of the header line in ReportTable. A negative speed becomes 0
    // before the cast, since -1 as uint64_t would be 18446744073709551615.
    return {date,
            address,
            FormatSize(true, row.Received),
            FormatSize(true, row.Sent),
            FormatSize(true, Both(row)),
            HoursToStr(row.OnlineSeconds),
            SpeedToStr(static_cast<uint64_t>(std::max(row.MaxSpeed, 0)))};
}

} // namespace

QString ReportTable(const std::vector<TReportRow> &rows)
{
    std::vector<TTableLine> lines;
    lines.reserve(rows.size() + 2);
    lines.push_back({QStringLiteral("Дата"), QStringLiteral("IP"), QStringLiteral("Получено"),
                     QStringLiteral("Отправлено"), QStringLiteral("Всего"), QStringLiteral("Длительность"),
                     QStringLiteral("Макс. скорость")});
    for (const TReportRow &row : rows)
        lines.push_back(TableLine(DayText(row.Date), IpToStr(row.IP), row));
    lines.push_back(TableLine(QStringLiteral("Итого"), QString(), ReportTotal(rows)));

    // Dates and addresses to the left, numbers to the right.
    const std::vector<QString> aligned = AlignedColumns(lines, [](size_t c) { return c < 2; });
    QString out;
    for (size_t i = 0; i < aligned.size(); ++i) {
        // The dashes go in before the last line, the total, and take its length before trimming,
        // so they span the padded columns. Without rows the table is still a header, dashes and a
        // total of zeros.
        if (i + 1 == aligned.size())
            out += QString(aligned[i].size(), QLatin1Char('-')) + QLatin1Char('\n');
        out += aligned[i].trimmed() + QLatin1Char('\n');
    }
    return out;
}

QByteArray ReportJson(const std::vector<TReportRow> &rows)
{
    QByteArray out = "{\"records\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TReportRow &row = rows[i];
        // The comma comes before a row, not after it, because JSON allows none after the last.
        out += i == 0 ? "\n  " : ",\n  ";
        // JSON has no infinity or NaN, so this relies on the rows keeping OnlineSeconds finite.
        out += "{\"date\": \"" + IsoDate(row.Date) + "\", \"address\": \"" + IpToStr(row.IP).toLatin1()
            + "\", \"received\": " + QByteArray::number(row.Received) + ", \"sent\": " + QByteArray::number(row.Sent)
            + ", \"online_seconds\": " + Seconds(row.OnlineSeconds)
            + ", \"max_speed\": " + QByteArray::number(row.MaxSpeed) + "}";
    }
    out += rows.empty() ? "]}\n" : "\n]}\n";
    return out;
}

QByteArray ReportCsv(const std::vector<TReportRow> &rows)
{
    QByteArray out = "date,address,received,sent,online_seconds,max_speed\n";
    for (const TReportRow &row : rows) {
        // Fields go unquoted: dates, dotted addresses and C-locale numbers hold no comma.
        out += IsoDate(row.Date) + ',' + IpToStr(row.IP).toLatin1() + ',' + QByteArray::number(row.Received) + ','
            + QByteArray::number(row.Sent) + ',' + FixedSeconds(row.OnlineSeconds) + ','
            + QByteArray::number(row.MaxSpeed) + '\n';
    }
    return out;
}

} // namespace kelvora
