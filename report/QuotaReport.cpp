/*
 * Renders the states of data caps for people, for scripts and for monitoring. QuotaTable,
 * QuotaJson and QuotaCsv list the rules as they come, and give an empty list for none.
 * CheckQuotaOutput makes one answer about all rules, CheckmkOutput a line for each; both take a
 * rule's level from StatusOf, its threshold from WarningBytes and its wording from UsageText, and
 * return the worst level as the overall status. Without rules both answer Unknown instead of Ok.
 * The checks count on the TCheckStatus values: they index, compare and print them.
 */
#include "report/QuotaReport.h"

#include "lanmon/QuotedText.h"
#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"
#include "lanmon/TextColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kelvora {

namespace {

QByteArray IsoDate(int32_t day)
{
    return DateOfDayNumber(day).toString(Qt::ISODate).toLatin1();
}

QByteArray JsonString(const QString &text)
{
    // QJsonDocument takes arrays and objects, not a bare string, so the text is put in an array of
    // one and the brackets are cut off: ["a"] becomes "a", quotes and escapes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Two decimals at most, in the C locale, without an exponent: 80, 80.5, 33.33.
QByteArray PercentNumber(double percent)
{
    char text[512];
    // Rounds on hundredths: 33.3333 becomes 3333.33, then 3333, then 33.33. The result has a point
    // whatever the locale, as JSON and CSV need.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::round(percent * 100.0) / 100.0, std::chars_format::fixed);
    return error == std::errc() ? QByteArray(text, end - text) : QByteArrayLiteral("0");
}

// A rule without addresses gives an empty text; QuotaTable puts its own word there, the CSV leaves
// the field empty.
QString AddressesText(const TQuotaRule &rule, const QString &separator)
{
    QStringList addresses;
    for (uint32_t address : rule.Addresses)
        addresses << IpToStr(address);
    return addresses.join(separator);
}

// A rule's name in a monitoring line: "|" would start the performance data
// and a line end a new line, so neither is left in it.
QByteArray MonitoringName(const QString &name)
{
    QString text = name;
    for (QChar &c : text) {
        if (c == QLatin1Char('|'))
            c = QChar(0x00A6); // ¦
        else if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.toUtf8();
}

const char *StatusWord(TCheckStatus status)
{
    // No default, so that a compiler can warn when an enumerator is added and not handled.
    switch (status) {
    case TCheckStatus::Ok:
        return "OK";
    case TCheckStatus::Warning:
        return "WARNING";
    case TCheckStatus::Critical:
        return "CRITICAL";
    case TCheckStatus::Unknown:
        break;
    }
    return "UNKNOWN";
}

// "Получено": the row's text, as a table's cell begins.
QString DirectionText(TQuotaDirection direction)
{
    QString text = QuotaDirectionText(direction);
    text[0] = text[0].toUpper();
    return text;
}

// Never gives Unknown, which CheckQuotaOutput needs: its counts have places for three levels only.
TCheckStatus StatusOf(const TQuotaUsage &usage)
{
    return usage.Level == TQuotaLevel::Limit  ? TCheckStatus::Critical
        : usage.Level == TQuotaLevel::Warning ? TCheckStatus::Warning
                                              : TCheckStatus::Ok;
}

// The first warning's bytes, rounded up as ReachedThreshold counts them.
int64_t WarningBytes(const TQuotaRule &rule)
{
    // Without warnings the limit serves as the threshold as well. Otherwise the first percentage
    // counts: 50 percent of 999 is 499.5, and adding 99 before dividing by 100 makes it 500. The
    // product is taken in 128 bits, as a large limit times a percentage can overflow 64.
    return rule.WarnPercent.empty()
        ? rule.LimitBytes
        : int64_t((static_cast<__int128>(rule.LimitBytes) * rule.WarnPercent.front() + 99) / 100);
}

QByteArray UsageText(const QByteArray &name, const TQuotaUsage &usage)
{
    return name + ": " + QByteArray::number(usage.UsedBytes) + " of " + QByteArray::number(usage.LimitBytes)
        + " bytes (" + PercentNumber(usage.Percent) + "%), cycle " + IsoDate(usage.Cycle.FirstDay) + ".."
        + IsoDate(usage.Cycle.LastDay);
}

} // namespace

QString QuotaTable(const std::vector<TQuotaState> &states)
{
    using TLine = std::array<QString, 9>;
    std::vector<TLine> lines;
    lines.push_back({QStringLiteral("Правило"), QStringLiteral("Трафик"), QStringLiteral("Адреса"),
                     QStringLiteral("Цикл"), QStringLiteral("Использовано"), QStringLiteral("Лимит"),
                     QStringLiteral("%"), QStringLiteral("Прогноз"), QStringLiteral("Осталось в день")});
    for (const TQuotaState &state : states) {
        const TQuotaUsage &usage = state.Usage;
        const QString addresses =
            state.Rule.Addresses.empty() ? QStringLiteral("все") : AddressesText(state.Rule, QStringLiteral(", "));
        // A cap without a projection shows a dash, so that it is not read as 0.
        lines.push_back(
            {state.Rule.Name, DirectionText(state.Rule.Direction), addresses, QuotaCycleText(usage.Cycle),
             QuotaSizeText(usage.UsedBytes, usage.Decimal), QuotaSizeText(usage.LimitBytes, usage.Decimal),
             QuotaPercentText(usage.Percent),
             usage.ProjectedBytes ? QuotaSizeText(*usage.ProjectedBytes, usage.Decimal) : QStringLiteral("—"),
             QuotaSizeText(usage.LeftPerDayBytes, usage.Decimal)});
    }
    QString out;
    // Names, addresses and days to the left, numbers to the right.
    for (const QString &line : AlignedColumns(lines, [](size_t c) { return c < 4; }))
        out += line.trimmed() + QLatin1Char('\n');
    return out;
}

QByteArray QuotaJson(const std::vector<TQuotaState> &states)
{
    QByteArray out = "{\"quotas\": [";
    for (size_t i = 0; i < states.size(); ++i) {
        const TQuotaRule &rule = states[i].Rule;
        const TQuotaUsage &usage = states[i].Usage;
        QByteArray addresses;
        // addresses is still empty only for the first one, which therefore gets no comma; no
        // addresses leave the array [].
        for (uint32_t address : rule.Addresses)
            addresses += (addresses.isEmpty() ? "\"" : ", \"") + IpToStr(address).toLatin1() + '"';
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"name\": " + JsonString(rule.Name) + ", \"direction\": \""
            + QuotaDirectionName(rule.Direction).toLatin1() + "\", \"addresses\": [" + addresses
            + "], \"cycle_start\": \"" + IsoDate(usage.Cycle.FirstDay) + "\", \"cycle_end\": \""
            + IsoDate(usage.Cycle.LastDay) + "\", \"used_bytes\": " + QByteArray::number(usage.UsedBytes)
            + ", \"limit_bytes\": " + QByteArray::number(usage.LimitBytes)
            + ", \"percent\": " + PercentNumber(usage.Percent) + ", \"projected_bytes\": "
            + (usage.ProjectedBytes ? QByteArray::number(*usage.ProjectedBytes) : QByteArrayLiteral("null")) + "}";
    }
    out += states.empty() ? "]}\n" : "\n]}\n";
    return out;
}

QByteArray QuotaCsv(const std::vector<TQuotaState> &states)
{
    QByteArray out = "name,direction,addresses,cycle_start,cycle_end,used_bytes,limit_bytes,percent,projected_bytes\n";
    for (const TQuotaState &state : states) {
        const TQuotaUsage &usage = state.Usage;
        // The name is free text and goes through CsvQuoted. Addresses are joined by spaces, since
        // a comma would start another field.
        out += CsvQuoted(state.Rule.Name) + ',' + QuotaDirectionName(state.Rule.Direction).toLatin1() + ','
            + AddressesText(state.Rule, QStringLiteral(" ")).toLatin1() + ',' + IsoDate(usage.Cycle.FirstDay) + ','
            + IsoDate(usage.Cycle.LastDay) + ',' + QByteArray::number(usage.UsedBytes) + ','
            + QByteArray::number(usage.LimitBytes) + ',' + PercentNumber(usage.Percent) + ','
            + (usage.ProjectedBytes ? QByteArray::number(*usage.ProjectedBytes) : QByteArray()) + '\n';
    }
    return out;
}

TQuotaCheckOutput CheckQuotaOutput(const std::vector<TQuotaState> &states)
{
    TQuotaCheckOutput output;
    // Returning here also keeps checks[worst] below from reading an empty vector.
    if (states.empty()) {
        output.Status = TCheckStatus::Unknown;
        output.Lines = "QUOTA UNKNOWN - no rules to check\n";
        return output;
    }
    struct TRuleCheck {
        TCheckStatus Status;
        QByteArray Text;     // "Мобильный: 350 of 1000 bytes (35%), cycle ..."
        QByteArray PerfData; // "'Мобильный'=350B;800;1000;0;1000"
    };
    std::vector<TRuleCheck> checks;
    checks.reserve(states.size());
    std::array<int, 3> counts{}; // ok, warning, critical
    for (const TQuotaState &state : states) {
        const TQuotaRule &rule = state.Rule;
        const TQuotaUsage &usage = state.Usage;
        const TCheckStatus status = StatusOf(usage);
        // Ok, Warning and Critical have to be 0, 1 and 2 to find their places in counts.
        ++counts[size_t(status)];
        output.Status = std::max(output.Status, status);
        const int64_t warnAt = WarningBytes(rule);
        const QByteArray name = MonitoringName(rule.Name);
        QByteArray label = name;
        // The label stands in single quotes in the performance data: a quote inside is doubled,
        // and an equals sign, which would end the label, becomes an underscore.
        label.replace('\'', "''").replace('=', '_');
        checks.push_back({status, UsageText(name, usage),
                          "'" + label + "'=" + QByteArray::number(usage.UsedBytes) + "B;" + QByteArray::number(warnAt)
                              + ';' + QByteArray::number(usage.LimitBytes) + ";0;"
                              + QByteArray::number(usage.LimitBytes)});
    }
    // The first line is what a notice carries: the worst rule, the nearest
    // to its limit among the worst, and how many rules are at each level.
    size_t worst = 0;
    // Strict comparisons keep the earlier rule on a tie. Of warnings at 85 and 92 percent the
    // second is chosen; a critical rule at 100 percent goes before both.
    for (size_t i = 1; i < states.size(); ++i) {
        if (checks[i].Status > checks[worst].Status
            || (checks[i].Status == checks[worst].Status && states[i].Usage.Percent > states[worst].Usage.Percent))
            worst = i;
    }
    output.Lines = QByteArray("QUOTA ") + StatusWord(output.Status) + " - " + checks[worst].Text;
    if (states.size() > 1) {
        output.Lines += " (" + QByteArray::number(qsizetype(states.size())) + " rules: " + QByteArray::number(counts[2])
            + " critical, " + QByteArray::number(counts[1]) + " warning, " + QByteArray::number(counts[0]) + " ok)";
    }
    output.Lines += " | " + checks[worst].PerfData + '\n';
    // The other rules in the file's order, a line each; their performance
    // data after the long text's "|", one rule a line.
    QByteArray perfData;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (i == worst)
            continue;
        output.Lines += StatusWord(checks[i].Status) + QByteArray(" - ") + checks[i].Text + '\n';
        perfData += (perfData.isEmpty() ? QByteArray() : QByteArray("\n")) + checks[i].PerfData;
    }
    if (!perfData.isEmpty()) {
        // Takes off the last rule's line end, so that the performance data continues on that line.
        // With rules A, B and C and A the worst, the output is A with its data, B, C followed by
        // the data of B, then the data of C on a line of its own.
        output.Lines.chop(1);
        output.Lines += " | " + perfData + '\n';
    }
    return output;
}

// Each rule becomes a service of its own: status number, quoted name, metrics, then text. Spaces
// divide these fields, so the metrics are joined by a bar without a space. 350 bytes used of 1000
// with a warning at 80 percent gives used=350;800;1000;0;1000|percent=35;80;100.
TQuotaCheckOutput CheckmkOutput(const std::vector<TQuotaState> &states)
{
    TQuotaCheckOutput output;
    if (states.empty()) {
        output.Status = TCheckStatus::Unknown;
        output.Lines = CheckUnknownLine(QStringLiteral("no rules to check"), true);
        return output;
    }
    for (const TQuotaState &state : states) {
        const TQuotaRule &rule = state.Rule;
        const TQuotaUsage &usage = state.Usage;
        const TCheckStatus status = StatusOf(usage);
        output.Status = std::max(output.Status, status);
        const QByteArray name = MonitoringName(rule.Name);
        // The service's name is quoted: a quote of the name's own would end it.
        QByteArray service = name;
        service.replace('"', '\'');
        // No warnings means 100 here, matching WarningBytes, which then gives the limit itself.
        const int warnPercent = rule.WarnPercent.empty() ? 100 : rule.WarnPercent.front();
        output.Lines += QByteArray::number(int(status)) + " \"Kelvora quota " + service
            + "\" used=" + QByteArray::number(usage.UsedBytes) + ';' + QByteArray::number(WarningBytes(rule)) + ';'
            + QByteArray::number(usage.LimitBytes) + ";0;" + QByteArray::number(usage.LimitBytes)
            + "|percent=" + PercentNumber(usage.Percent) + ';' + QByteArray::number(warnPercent) + ";100 "
            + UsageText(name, usage) + '\n';
    }
    return output;
}

// Serves both check formats: the leading 3 is Unknown's status number and the lone hyphen says
// there are no metrics. Control characters turn into spaces, so that a reason of several lines
// stays on one.
QByteArray CheckUnknownLine(const QString &reason, bool checkmk)
{
    QString text = reason;
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return (checkmk ? QByteArray("3 \"Kelvora quota\" - ") : QByteArray("QUOTA UNKNOWN - ")) + text.toUtf8() + '\n';
}

} // namespace kelvora
