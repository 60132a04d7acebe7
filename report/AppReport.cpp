/*
 * Turns byte counts per day and application into four texts: a table for people, JSON, CSV and
 * Prometheus metrics. The first three keep the rows in the order given, and only the table adds a
 * total. The metrics leave out the dates, rank the rows by traffic and fold those beyond a limit
 * into one entry. The functions share no state and work from the rows alone.
 */
#include "report/AppReport.h"

#include "lanmon/QuotedText.h"
#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"

#include <algorithm>
#include <array>
#include <map>

namespace kelvora {

namespace {

QByteArray IsoDay(int32_t day)
{
    return DateOfDayNumber(day).toString(Qt::ISODate).toLatin1();
}

} // namespace

QString AppReportTable(const std::vector<TAppDayBytes> &rows)
{
    std::vector<std::array<QString, 4>> lines;
    lines.push_back({QStringLiteral("Дата"), QStringLiteral("Приложение"), QStringLiteral("Получено"),
                     QStringLiteral("Отправлено")});
    uint64_t received = 0;
    uint64_t sent = 0;
    // FormatSize is given a signed count, so anything above INT64_MAX is held there instead of
    // turning negative.
    const auto size = [](uint64_t bytes) { return FormatSize(true, int64_t(std::min<uint64_t>(bytes, INT64_MAX))); };
    for (const TAppDayBytes &row : rows) {
        lines.push_back({DayText(row.Day), row.App, size(row.Received), size(row.Sent)});
        received += row.Received;
        sent += row.Sent;
    }
    lines.push_back({QStringLiteral("Итого"), QString(), size(received), size(sent)});
    // The widths are known only once all lines exist, header and total included, which is why the
    // cells are gathered as text first.
    std::array<qsizetype, 4> widths{};
    for (const auto &line : lines)
        for (size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    QString out;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString text;
        for (size_t c = 0; c < 4; ++c) {
            if (c)
                text += QStringLiteral("  ");
            text += c < 2 ? lines[i][c].leftJustified(widths[c]) : lines[i][c].rightJustified(widths[c]);
        }
        // The last line is the total, and the rule goes above it, as long as the padded line:
        // widths 10, 8, 9 and 10 with three gaps of 2 make 43 dashes.
        if (i + 1 == lines.size())
            out += QString(text.size(), QLatin1Char('-')) + QLatin1Char('\n');
        out += text.trimmed() + QLatin1Char('\n');
    }
    return out;
}

QByteArray AppReportJson(const std::vector<TAppDayBytes> &rows)
{
    QByteArray out = "{\"apps\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TAppDayBytes &row = rows[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"date\": \"" + IsoDay(row.Day) + "\", \"app\": " + JsonQuoted(row.App)
            + ", \"received\": " + QByteArray::number(qulonglong(row.Received))
            + ", \"sent\": " + QByteArray::number(qulonglong(row.Sent)) + "}";
    }
    out += rows.empty() ? "]}\n" : "\n]}\n";
    return out;
}

QByteArray AppReportCsv(const std::vector<TAppDayBytes> &rows)
{
    QByteArray out = "date,app,received,sent\n";
    // Only the name needs quoting: the other fields hold just digits and hyphens.
    for (const TAppDayBytes &row : rows)
        out += IsoDay(row.Day) + ',' + CsvQuoted(row.App) + ',' + QByteArray::number(qulonglong(row.Received)) + ','
            + QByteArray::number(qulonglong(row.Sent)) + '\n';
    return out;
}

namespace {

QByteArray LabelValue(const QString &text)
{
    QByteArray value = text.toUtf8();
    // Backslashes go first, or the ones added for quotes and line breaks would be doubled, and a
    // quote after a doubled backslash would end the label early.
    value.replace("\\", "\\\\");
    value.replace("\"", "\\\"");
    value.replace("\n", "\\n");
    return value;
}

} // namespace

QByteArray AppPrometheusText(const std::vector<TAppDayBytes> &totals)
{
    if (totals.empty())
        return {};
    std::vector<TAppDayBytes> busiest = totals;
    // Stable, so rows with equal traffic keep the caller's order and the cut below falls the same
    // way for the same input.
    std::stable_sort(busiest.begin(), busiest.end(), [](const TAppDayBytes &a, const TAppDayBytes &b) {
        return a.Received + a.Sent > b.Received + b.Sent;
    });
    // Adds up rows that share a name, so a family does not list one label twice; an application
    // really called "other" joins the folded ones.
    std::map<QString, std::pair<uint64_t, uint64_t>> exported;
    for (size_t i = 0; i < busiest.size(); ++i) {
        const QString app = i < MaxExportedApps ? busiest[i].App : QStringLiteral("other");
        exported[app].first += busiest[i].Received;
        exported[app].second += busiest[i].Sent;
    }
    QByteArray out;
    const struct {
        const char *Name;
        const char *Help;
        bool Received;
    } families[] = {
        {"kelvora_app_received_bytes_total",
         "Bytes each application received, as the window recorded them from kelvora-appd.", true},
        {"kelvora_app_sent_bytes_total", "Bytes each application sent, as the window recorded them from kelvora-appd.",
         false},
    };
    for (const auto &family : families) {
        out += QByteArray("# HELP ") + family.Name + ' ' + family.Help + '\n';
        out += QByteArray("# TYPE ") + family.Name + " counter\n";
        for (const auto &[app, bytes] : exported)
            out += QByteArray(family.Name) + "{app=\"" + LabelValue(app) + "\"} "
                + QByteArray::number(qulonglong(family.Received ? bytes.first : bytes.second)) + '\n';
    }
    return out;
}

} // namespace kelvora
