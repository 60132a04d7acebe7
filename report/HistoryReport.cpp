/*
 * Turns history buckets and address-days into JSON, CSV and aligned tables. JSON and CSV keep
 * exact byte counts for programs, while the tables pass them through FormatSize and share Aligned
 * for padding. TopRows only ranks and cuts; the Top writers print rows in the order they get, so
 * it has to run first. Sums of bytes go through Both, which the ranking and the tables share.
 */
#include "report/HistoryReport.h"

#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"
#include "stats/history/HistorySlots.h"
#include "lanmon/TextColumns.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>

namespace kelvora {

namespace {

QByteArray StartText(int64_t start)
{
    char text[64];
    return QByteArray(LocalSlotText(start, text));
}

// Shortest text that reads back as the same double, so whole seconds carry no decimals: 1500 ms
// gives 1.5 and 60000 ms gives 60.
QByteArray Seconds(int64_t ms)
{
    return QByteArray::number(ms / 1000.0, 'g', QLocale::FloatingPointShortest);
}

// A sum too large for int64_t stays at its maximum; wrapped round it would turn negative and put
// the busiest row last in TopRows.
int64_t Both(int64_t received, int64_t sent)
{
    int64_t sum = 0;
    return __builtin_add_overflow(received, sent, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

uint32_t DottedKey(uint32_t ip)
{
    return __builtin_bswap32(ip);
}

template <size_t N> QString Aligned(const std::vector<std::array<QString, N>> &lines, bool withTotal)
{
    const std::vector<QString> aligned = AlignedColumns(lines, [](size_t c) { return c < 2; });
    QString out;
    for (size_t i = 0; i < aligned.size(); ++i) {
        // The rule takes its length from the padded total line, before trimming. Trimming costs no
        // alignment, since the first column is padded on its right.
        if (withTotal && i + 1 == aligned.size())
            out += QString(aligned[i].size(), QLatin1Char('-')) + QLatin1Char('\n');
        out += aligned[i].trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace

QByteArray HistoryJson(const char *key, const std::vector<THistoryBucket> &buckets)
{
    QByteArray out = QByteArray("{\"") + key + "\": [";
    for (size_t i = 0; i < buckets.size(); ++i) {
        const THistoryBucket &b = buckets[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"start\": \"" + StartText(b.Start) + "\", \"address\": \"" + IpToStr(b.IP).toLatin1()
            + "\", \"received\": " + QByteArray::number(b.Received) + ", \"sent\": " + QByteArray::number(b.Sent)
            + ", \"online_seconds\": " + Seconds(b.OnlineMs) + "}";
    }
    // With no buckets the brackets close on one line, so the output is still a valid document.
    out += buckets.empty() ? "]}\n" : "\n]}\n";
    return out;
}

QByteArray HistoryCsv(const std::vector<THistoryBucket> &buckets)
{
    // Seconds have three fixed decimals here, 1500 ms giving 1.500, where the JSON writes 1.5.
    QByteArray out = "start,address,received,sent,online_seconds\n";
    for (const THistoryBucket &b : buckets)
        out += StartText(b.Start) + ',' + IpToStr(b.IP).toLatin1() + ',' + QByteArray::number(b.Received) + ','
            + QByteArray::number(b.Sent) + ',' + QByteArray::number(b.OnlineMs / 1000.0, 'f', 3) + '\n';
    return out;
}

QString HistoryTable(const std::vector<THistoryBucket> &buckets)
{
    using TLine = std::array<QString, 6>;
    std::vector<TLine> lines;
    lines.push_back({QStringLiteral("Начало"), QStringLiteral("IP"), QStringLiteral("Получено"),
                     QStringLiteral("Отправлено"), QStringLiteral("Всего"), QStringLiteral("Длительность")});
    int64_t received = 0, sent = 0, onlineMs = 0;
    for (const THistoryBucket &b : buckets) {
        lines.push_back({QString::fromLatin1(StartText(b.Start)).replace(QLatin1Char('T'), QLatin1Char(' ')),
                         IpToStr(b.IP), FormatSize(true, b.Received), FormatSize(true, b.Sent),
                         FormatSize(true, Both(b.Received, b.Sent)), HoursToStr(b.OnlineMs / 1000.0)});
        received = Both(received, b.Received);
        sent = Both(sent, b.Sent);
        onlineMs = Both(onlineMs, b.OnlineMs);
    }
    // Stands even when there are no buckets; Aligned then rules it off below the header with zero
    // sums.
    lines.push_back({QStringLiteral("Итого"), QString(), FormatSize(true, received), FormatSize(true, sent),
                     FormatSize(true, Both(received, sent)), HoursToStr(onlineMs / 1000.0)});
    return Aligned(lines, true);
}

// Takes the rows by value, so the sort leaves a caller's own vector alone.
std::vector<TReportRow> TopRows(std::vector<TReportRow> rows, int count)
{
    std::stable_sort(rows.begin(), rows.end(), [](const TReportRow &a, const TReportRow &b) {
        const int64_t sa = Both(a.Received, a.Sent), sb = Both(b.Received, b.Sent);
        if (sa != sb)
            return sa > sb;
        return std::pair(a.Date, DottedKey(a.IP)) < std::pair(b.Date, DottedKey(b.IP));
    });
    // A negative count keeps all the rows, zero keeps none, and a count above the number of rows
    // changes nothing.
    if (count >= 0 && rows.size() > size_t(count))
        rows.resize(size_t(count));
    return rows;
}

QByteArray TopJson(const std::vector<TReportRow> &rows)
{
    QByteArray out = "{\"top\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TReportRow &row = rows[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"date\": \"" + DateOfDayNumber(row.Date).toString(Qt::ISODate).toLatin1() + "\", \"address\": \""
            + IpToStr(row.IP).toLatin1() + "\", \"received\": " + QByteArray::number(row.Received)
            + ", \"sent\": " + QByteArray::number(row.Sent) + "}";
    }
    out += rows.empty() ? "]}\n" : "\n]}\n";
    return out;
}

QByteArray TopCsv(const std::vector<TReportRow> &rows)
{
    QByteArray out = "date,address,received,sent\n";
    for (const TReportRow &row : rows)
        out += DateOfDayNumber(row.Date).toString(Qt::ISODate).toLatin1() + ',' + IpToStr(row.IP).toLatin1() + ','
            + QByteArray::number(row.Received) + ',' + QByteArray::number(row.Sent) + '\n';
    return out;
}

QString TopTable(const std::vector<TReportRow> &rows)
{
    using TLine = std::array<QString, 5>;
    std::vector<TLine> lines;
    lines.push_back({QStringLiteral("Дата"), QStringLiteral("IP"), QStringLiteral("Получено"),
                     QStringLiteral("Отправлено"), QStringLiteral("Всего")});
    for (const TReportRow &row : rows)
        lines.push_back({DayText(row.Date), IpToStr(row.IP), FormatSize(true, row.Received), FormatSize(true, row.Sent),
                         FormatSize(true, Both(row.Received, row.Sent))});
    return Aligned(lines, false);
}

} // namespace kelvora
