/*
 * Writes a path snapshot in the Prometheus text format. Each metric family gets its description
 * first and then its samples, with one pass over the hops per family, because the format wants the
 * lines of a family together. The target label is escaped once and shared by all samples.
 */
#include "PathMetrics.h"

#include <QLocale>

namespace kelvora {

namespace {

// Escapes backslash, double quote and line feed, which would otherwise end or garble the quoted
// label. Working on single bytes is sound, as no byte of a multi-byte UTF-8 character equals an
// ASCII one.
QByteArray LabelValue(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The shortest digits that read back as the same double, with a point in any locale: 7 ms, passed
// as 0.007, gives "0.007".
QByteArray Number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void Family(QByteArray &text, const char *name, const char *type, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

QByteArray PathPrometheusText(const QString &target, const TPathSnapshot &snapshot)
{
    const QByteArray label = "target=\"" + LabelValue(target) + '"';
    QByteArray text;
    // An estimate that saves reallocations; longer text still fits, since the array grows.
    text.reserve(qsizetype(400 + snapshot.Hops.size() * 400));
    const auto hopLabels = [&](const TPathHop &hop) { return label + ",hop=\"" + QByteArray::number(hop.Ttl) + '"'; };

    Family(text, "kelvora_path_hop_sent_total", "counter", "Probes sent to the hop since the monitor started.");
    for (const TPathHop &hop : snapshot.Hops)
        text += "kelvora_path_hop_sent_total{" + hopLabels(hop) + "} " + QByteArray::number(hop.Sent) + '\n';
    Family(text, "kelvora_path_hop_received_total", "counter", "Probes of the hop answered since the monitor started.");
    for (const TPathHop &hop : snapshot.Hops)
        text += "kelvora_path_hop_received_total{" + hopLabels(hop) + "} " + QByteArray::number(hop.Received) + '\n';
    Family(text, "kelvora_path_hop_rtt_seconds", "gauge", "Round-trip time of the hop's answers over the last 100 rounds.");
    for (const TPathHop &hop : snapshot.Hops) {
        // A hop without answers in the window has no times, rather than times of 0.
        if (hop.RecentRtt.Count() == 0)
            continue;
        const std::pair<const char *, double> stats[] = {
            {"avg", hop.RecentRtt.Average()}, {"best", hop.RecentRtt.Best()}, {"worst", hop.RecentRtt.Worst()},
            {"last", hop.RecentRtt.Last()},   {"stddev", hop.RecentRtt.StdDev()}};
        for (const auto &[stat, ms] : stats)
            text += "kelvora_path_hop_rtt_seconds{" + hopLabels(hop) + ",stat=\"" + stat + "\"} " + Number(ms / 1000.0)
                    + '\n';
    }
    Family(text, "kelvora_path_hops", "gauge", "Hops of the path to the target.");
    // Carries no hop label, and is written with 0 when the snapshot has no hops.
    text += "kelvora_path_hops{" + label + "} " + QByteArray::number(qsizetype(snapshot.Hops.size())) + '\n';
    return text;
}

} // namespace kelvora
