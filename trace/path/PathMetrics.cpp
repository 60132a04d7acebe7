/*
 * Renders one path snapshot as a metrics page, built up in a single byte array. The samples of a
 * metric family have to follow its heading without a break, so the hops are walked once per family
 * instead of once overall. The label helpers give a hop's series the same target, hop and host
 * labels in each family. No state is kept between calls: the whole text describes the one snapshot
 * passed in.
 */
#include "trace/IpAddressText.h"
#include "trace/path/PathMetrics.h"

#include "lanmon/DisplayText.h"

#include <QLocale>

namespace kelvora {

namespace {

// Escapes what would break a quoted label value: a"b becomes a\"b. Going byte by byte over UTF-8
// is sound, since the bytes of a multi-byte character never equal an ASCII one.
QByteArray LabelValue(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        // A raw line feed would end the sample line, so it becomes a backslash and an n.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray Number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Must come before the family's samples. The help text goes in unescaped, so it may hold no line
// feed or backslash.
void Family(QByteArray &text, const char *name, const char *type, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

QByteArray PathPrometheusText(const QString &target, const TPathSnapshot &snapshot)
{
    const QByteArray label = "target=\"" + LabelValue(target) + '"';
    QByteArray text;
    text.reserve(qsizetype(400 + snapshot.Hops.size() * 400));
    // The hop's series carry who answers it now: after a change of route
    // hop="3" is another router, and its series say so rather than carry on
    // under the old one's name.
    const auto hostLabels = [&](const TPathHop &hop, const TIpAddress &address) {
        return label + ",hop=\"" + QByteArray::number(hop.Ttl) + "\",host=\""
            + (!address.IsUnset() ? AddressText(address).toLatin1() : QByteArray("???")) + '"';
    };
    // Shown() is null for a hop with no router to name, so it is tested before its address is
    // read.
    const auto hopLabels = [&](const TPathHop &hop) {
        const TPathResponder *shown = hop.Shown();
        return hostLabels(hop, shown ? shown->Address : 0);
    };

    // Sent and Received are totals of the hop, whichever router the host label names; only the
    // responses family splits them by router.
    Family(text, "kelvora_path_hop_sent_total", "counter", "Probes sent to the hop since the monitor started.");
    for (const TPathHop &hop : snapshot.Hops)
        text += "kelvora_path_hop_sent_total{" + hopLabels(hop) + "} " + QByteArray::number(hop.Sent) + '\n';
    Family(text, "kelvora_path_hop_received_total", "counter", "Probes of the hop answered since the monitor started.");
    for (const TPathHop &hop : snapshot.Hops)
        text += "kelvora_path_hop_received_total{" + hopLabels(hop) + "} " + QByteArray::number(hop.Received) + '\n';
    Family(text, "kelvora_path_hop_responses_total", "counter",
           "Answers to the hop's probes from each router that answered them, since the monitor started.");
    for (const TPathHop &hop : snapshot.Hops)
        for (const TPathResponder &responder : hop.Responders)
            text += "kelvora_path_hop_responses_total{" + hostLabels(hop, responder.Address) + "} "
                + QByteArray::number(responder.Count) + '\n';
    Family(text, "kelvora_path_hop_rtt_seconds", "gauge",
           "Round-trip time of the hop's answers over the last 100 rounds.");
    for (const TPathHop &hop : snapshot.Hops) {
        // A hop without answers in the window has no times, rather than times of 0.
        if (hop.RecentRtt.Count() == 0)
            continue;
        const std::pair<const char *, double> stats[] = {{"avg", hop.RecentRtt.Average()},
                                                         {"best", hop.RecentRtt.Best()},
                                                         {"worst", hop.RecentRtt.Worst()},
                                                         {"last", hop.RecentRtt.Last()},
                                                         {"stddev", hop.RecentRtt.StdDev()}};
        // The statistics are in milliseconds and the series in seconds: 12.5 is written as 0.0125.
        for (const auto &[stat, ms] : stats)
            text += "kelvora_path_hop_rtt_seconds{" + hopLabels(hop) + ",stat=\"" + stat + "\"} " + Number(ms / 1000.0)
                + '\n';
    }
    Family(text, "kelvora_path_hops", "gauge", "Hops of the path to the target.");
    // While no end of the path is known, this includes the silent hop that Snapshot() adds: with
    // hop 5 the last to answer, it is normally 6.
    text += "kelvora_path_hops{" + label + "} " + QByteArray::number(qsizetype(snapshot.Hops.size())) + '\n';
    Family(text, "kelvora_path_target_reachable", "gauge", "1 while the target answers its probes, else 0.");
    // Also 0 when an "unreachable" report ends the path.
    text += "kelvora_path_target_reachable{" + label + "} " + (snapshot.TargetAnswered ? "1" : "0") + '\n';
    return text;
}

} // namespace kelvora
