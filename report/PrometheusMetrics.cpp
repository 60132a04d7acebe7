/*
 * Writes address traffic, run errors and data caps as exposition text. PrometheusText first cuts
 * the addresses down with Bounded, then puts out each family as a Family header followed by its
 * series. The traffic counters pass through the caller's TCounterFloor, which PerAddress both
 * reads and raises; CounterFloorOf rebuilds that floor from earlier text, so the series must be
 * spelled the same when written and when read. QuotaPrometheusText works on its own, from quota
 * states alone.
 */
#include "report/PrometheusMetrics.h"

#include "lanmon/DisplayText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace kelvora {

namespace {

struct TExported {
    QByteArray Label; // "10.0.0.1" or "other"
    TReportRow Totals;
    int64_t Speed = 0;
};

QByteArray Number(int64_t value)
{
    return QByteArray::number(static_cast<qint64>(value));
}

QByteArray Number(uint64_t value)
{
    return QByteArray::number(static_cast<quint64>(value));
}

QByteArray Number(double value)
{
    // The shortest text that reads back as the same double, without an
    // exponent, so that a script can compare it with the report's.
    char text[512];
    // The buffer holds every finite double written out in full: the largest has 309 digits before
    // the point.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? QByteArray(text, end - text) : QByteArrayLiteral("0");
}

// Has to come before the family's first series. The help text goes in unescaped, so it must hold
// no backslash or line end.
void Family(QByteArray &text, const char *name, const char *type, const char *help)
{
    text += QByteArrayLiteral("# HELP ") + name + ' ' + help + '\n';
    text += QByteArrayLiteral("# TYPE ") + name + ' ' + type + '\n';
}

// PrometheusText picks these by index, so their order matters. CounterFloorOf takes a floor for
// these names only; gauges may fall and need none.
const char *const kTrafficCounters[] = {"kelvora_received_bytes_total", "kelvora_sent_bytes_total",
                                        "kelvora_online_seconds_total"};

// A counter's series with its value, never below its floor; a gauge's
// without one.
template <typename Value>
void PerAddress(QByteArray &text, const std::vector<TExported> &exported, const char *name, Value value,
                TCounterFloor *floor)
{
    for (const TExported &address : exported) {
        const QByteArray series = QByteArray(name) + "{address=\"" + address.Label + "\"}";
        const auto current = value(address);
        QByteArray shown = Number(current);
        if (floor) {
            // A series not seen before starts with a floor of 0. With a floor of 500, a current
            // 300 is shown as 500 and the floor stays; a current 700 is shown as it is and becomes
            // the floor.
            double &least = (*floor)[series];
            if (least > double(current))
                shown = Number(least);
            else
                least = double(current);
        }
        text += series + ' ' + shown + '\n';
    }
}

std::vector<TExported> Bounded(const std::vector<TReportRow> &addressTotals, const TReceiveSpeeds &speeds)
{
    const auto speedOf = [&speeds](uint32_t ip) {
        const auto it = speeds.find(ip);
        return it == speeds.end() ? int64_t{0} : it->second;
    };
    // The largest by bytes moved; among equals the first in dotted order, so
    // the set stays the same from one write to the next.
    std::vector<size_t> order(addressTotals.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // 128 bits, so that received and sent together cannot overflow and upset the ranking.
    const auto moved = [&](size_t i) { return __int128(addressTotals[i].Received) + addressTotals[i].Sent; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return moved(a) > moved(b); });
    const size_t kept = std::min(order.size(), MaxExportedAddresses);
    // Indices, not rows, were ranked, so sorting the kept ones brings back the input's order;
    // addressTotals must come in dotted order for the output to have it. Rows moving 5, 9 and 7
    // bytes with two kept rank as 1, 2, 0, and indices 1 and 2 are exported.
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept));

    std::vector<TExported> exported;
    exported.reserve(kept + 1);
    for (size_t i = 0; i < kept; ++i) {
        const TReportRow &row = addressTotals[order[i]];
        exported.push_back({IpToStr(row.IP).toLatin1(), row, speedOf(row.IP)});
    }
    // Ranking goes by received and sent together, so a swap of addresses between the kept and the
    // rest can lower the online time of "other"; the floor, when given, keeps that counter from
    // falling.
    if (kept < order.size()) {
        TExported other{QByteArrayLiteral("other"), {}, 0};
        for (size_t i = kept; i < order.size(); ++i) {
            const TReportRow &row = addressTotals[order[i]];
            AddTo(other.Totals, row);
            other.Speed = SaturatingAdd(other.Speed, speedOf(row.IP));
        }
        exported.push_back(std::move(other));
    }
    return exported;
}

} // namespace

TCounterFloor CounterFloorOf(const QByteArray &text)
{
    TCounterFloor floor;
    for (const QByteArray &line : text.split('\n')) {
        // The value follows the last space: a label value may hold spaces, the number cannot.
        const qsizetype space = line.lastIndexOf(' ');
        if (line.startsWith('#') || space < 0)
            continue;
        const QByteArray series = line.left(space);
        const QByteArray name = series.left(series.indexOf('{'));
        if (std::find(std::begin(kTrafficCounters), std::end(kTrafficCounters), name) == std::end(kTrafficCounters))
            continue;
        bool ok = false;
        const double value = line.mid(space + 1).toDouble(&ok);
        if (ok && std::isfinite(value))
            floor[series] = value;
    }
    return floor;
}

QByteArray PrometheusText(const std::vector<TReportRow> &addressTotals, const TReceiveSpeeds &speeds,
                          const TRunErrorCounts &errors, TCounterFloor *floor)
{
    const std::vector<TExported> exported = Bounded(addressTotals, speeds);
    QByteArray text;
    text.reserve(512 + static_cast<qsizetype>(exported.size()) * 220);
    Family(text, "kelvora_received_bytes_total", "counter", "Bytes received by the address, all days together.");
    PerAddress(
        text, exported, kTrafficCounters[0], [](const TExported &a) { return a.Totals.Received; }, floor);
    Family(text, "kelvora_sent_bytes_total", "counter", "Bytes sent by the address, all days together.");
    PerAddress(
        text, exported, kTrafficCounters[1], [](const TExported &a) { return a.Totals.Sent; }, floor);
    Family(text, "kelvora_online_seconds_total", "counter", "Time the address was connected, all days together.");
    PerAddress(
        text, exported, kTrafficCounters[2], [](const TExported &a) { return a.Totals.OnlineSeconds; }, floor);
    Family(text, "kelvora_receive_speed_bytes_per_second", "gauge", "Bytes the address receives per second now.");
    PerAddress(
        text, exported, "kelvora_receive_speed_bytes_per_second", [](const TExported &a) { return a.Speed; }, nullptr);
    // These two count the current run only and take no floor: they start again from zero with the
    // program.
    Family(text, "kelvora_poll_errors_total", "counter", "Polls of this run that could not read the interfaces.");
    text += "kelvora_poll_errors_total " + Number(errors.PollErrors) + '\n';
    Family(text, "kelvora_save_errors_total", "counter", "Saves of this run that did not reach the database.");
    text += "kelvora_save_errors_total " + Number(errors.SaveErrors) + '\n';
    return text;
}

namespace {

// A label value as the exposition format quotes it.
QByteArray LabelValue(const QString &text)
{
    QByteArray value = text.toUtf8();
    // The backslash goes first; done later, it would double the ones put before quotes and line
    // ends.
    value.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return value;
}

} // namespace

QByteArray QuotaPrometheusText(const std::vector<TQuotaState> &states)
{
    if (states.empty())
        return {};
    // Value is a plain function pointer, which the lambdas below fit because they capture nothing.
    // An empty result leaves that cap's series out.
    struct TGauge {
        const char *Name;
        const char *Help;
        std::optional<int64_t> (*Value)(const TQuotaState &);
    };
    const TGauge gauges[] = {
        {"kelvora_quota_limit_bytes", "Bytes a data cap allows in a cycle.",
         [](const TQuotaState &s) -> std::optional<int64_t> { return s.Usage.LimitBytes; }},
        {"kelvora_quota_used_bytes", "Bytes a data cap has counted in its current cycle.",
         [](const TQuotaState &s) -> std::optional<int64_t> { return s.Usage.UsedBytes; }},
        {"kelvora_quota_projected_bytes",
         "Bytes a data cap counts by its cycle's end at the pace so far; none in a cycle's first hour.",
         [](const TQuotaState &s) { return s.Usage.ProjectedBytes; }},
        {"kelvora_quota_cycle_end_timestamp_seconds", "When a data cap's current cycle ends, local midnight.",
         [](const TQuotaState &s) -> std::optional<int64_t> { return s.Usage.Cycle.End().toSecsSinceEpoch(); }},
        {"kelvora_quota_reached",
         "The highest threshold a data cap has reached in its cycle: 0 below its first warning, the warning's "
         "percentage, 100 at the limit.",
         [](const TQuotaState &s) -> std::optional<int64_t> { return s.Usage.ReachedThreshold; }},
    };
    // Every series of a cap carries what it counts and over what period, so
    // that an alert can tell a monthly download cap from a daily total.
    const auto labels = [](const TQuotaState &state) {
        return "quota=\"" + LabelValue(state.Rule.Name) + "\",direction=\""
            + QuotaDirectionName(state.Rule.Direction).toLatin1() + "\",period=\""
            + QuotaPeriodName(state.Rule.Period).toLatin1() + '"';
    };
    QByteArray text;
    // Gauges outside, caps inside: the format wants all series of a family together under its
    // header.
    for (const TGauge &gauge : gauges) {
        Family(text, gauge.Name, "gauge", gauge.Help);
        for (const TQuotaState &state : states) {
            // Tests for a value being present, so a gauge of 0 is still written.
            if (const auto value = gauge.Value(state))
                text += QByteArray(gauge.Name) + '{' + labels(state) + "} " + Number(*value) + '\n';
        }
    }
    // The rule's warnings, each the bytes it warns at, rounded up as the
    // caps count them: an alert of the rules file's own thresholds.
    Family(text, "kelvora_quota_warning_bytes", "gauge",
           "Bytes at which a data cap warns, one series per warning percentage.");
    for (const TQuotaState &state : states) {
        for (const int percent : state.Rule.WarnPercent) {
            // The 99 rounds a part of a byte up: 80 percent of 1001 is 800.8 and gives 801. The
            // 128-bit product keeps large limits from overflowing.
            const auto bytes = int64_t((static_cast<__int128>(state.Rule.LimitBytes) * percent + 99) / 100);
            text += "kelvora_quota_warning_bytes{" + labels(state) + ",percent=\"" + QByteArray::number(percent)
                + "\"} " + Number(bytes) + '\n';
        }
    }
    return text;
}

} // namespace kelvora
