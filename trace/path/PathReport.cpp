/*
 * Formats one path snapshot as an aligned text table, as JSON or as CSV. The three writers walk
 * the hops in order and share the helpers for host names and numbers, but differ on purpose in
 * precision and in how they show a hop without answers: the table leaves its times blank, while
 * JSON and CSV write zeros so that each field keeps its type. They only read the snapshot, and
 * keep nothing between calls.
 */
#include "trace/IpAddressText.h"
#include "trace/path/PathReport.h"

#include "lanmon/DisplayText.h"
#include "lanmon/QuotedText.h"
#include "lanmon/TextColumns.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>

namespace kelvora {

namespace {

const char SilentHost[] = "???";

// A hop with no responder to show still needs a name in the host column, so it gets the
// placeholder.
QString HostText(const TPathHop &hop)
{
    const TPathResponder *shown = hop.Shown();
    return shown ? AddressText(shown->Address) : QString::fromLatin1(SilentHost);
}

QByteArray Number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// A JSON number that reads as a real, as the classic tool writes every time
// and loss: "4.0", never "4", which a strict reader takes for an integer.
QByteArray Real(double value)
{
    QByteArray text = Number(value);
    // Text with an exponent already reads as a real, and ".0" after it would spoil the number:
    // 1e+20 stays as it is, while 4 becomes 4.0.
    if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
        text += ".0";
    return text;
}

// Loss in per cent with three decimals cut, not rounded, as the classic
// tool cuts them: one lost of three is 33.333, two 66.666.
double TruncatedLossPercent(const TPathHop &hop)
{
    // Probes in flight are not yet lost or answered, so they stay out of the base: with 10 sent
    // and 1 in flight, the loss is taken over 9.
    const int64_t settled = hop.Sent - hop.InFlight;
    // Guards the division below when every probe sent is still in flight, or none was sent.
    if (settled <= 0)
        return 0.0;
    // Multiplying first makes the integer quotient thousandths of a per cent: 2 lost of 3 give
    // 200000 / 3 = 66666, then 66.666.
    return double(hop.Lost() * 100000 / settled) / 1000.0; // NOLINT(bugprone-integer-division): the cut
}

// Keeps trailing zeros, so 12 with one decimal is "12.0" and the decimal points of a column line
// up.
QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

// The order is a contract with PathTable, which fills its cells by position and aligns the column
// at index 1, the host, to the left. A title added or moved here needs the same change there.
QStringList PathColumnTitles()
{
    return {QStringLiteral("№"),          QStringLiteral("Узел"),      QStringLiteral("Потери %"),
            QStringLiteral("Отправлено"), QStringLiteral("Последний"), QStringLiteral("Средний"),
            QStringLiteral("Лучший"),     QStringLiteral("Худший"),    QStringLiteral("Ст. откл.")};
}

QString UnreachableText(TUnreachableKind kind)
{
    switch (kind) {
    case TUnreachableKind::Network:
        return QStringLiteral("сеть недоступна");
    case TUnreachableKind::Host:
        return QStringLiteral("узел недоступен");
    case TUnreachableKind::Protocol:
        return QStringLiteral("протокол недоступен");
    case TUnreachableKind::Port:
        return QStringLiteral("порт недоступен");
    case TUnreachableKind::Prohibited:
        return QStringLiteral("доступ запрещён администратором");
    case TUnreachableKind::Other:
        break;
    }
    // Reached for Other, and for a value outside the enumeration, so there is always some text to
    // show.
    return QStringLiteral("получатель недоступен");
}

// Rounds to the nearest hundredth, halves away from zero: 12.3456 becomes 1235 / 100 = 12.35.
double RoundedMs(double ms)
{
    return std::round(ms * 100.0) / 100.0;
}

double MicrosecondMs(double ms)
{
    return std::round(ms * 1000.0) / 1000.0;
}

QString PathTable(const TPathSnapshot &snapshot)
{
    using TLine = std::array<QString, 9>;
    std::vector<TLine> lines;
    const QStringList titles = PathColumnTitles();
    TLine header;
    // Reads one title per cell, so PathColumnTitles() must return at least nine.
    for (size_t c = 0; c < header.size(); ++c)
        header[c] = titles[qsizetype(c)];
    lines.push_back(header);
    // The reason the target is not reached, printed under the table. Snapshot() sets Unreachable
    // on the end hop alone, so at most one hop fills it.
    QString end;
    for (const TPathHop &hop : snapshot.Hops) {
        const bool answered = hop.Received > 0;
        // Blank rather than 0.0, which would look like a very fast answer.
        const auto ms = [&](double value) { return answered ? Fixed(value, 1) : QString(); };
        // The hop's own line names the responder Shown() picks. The loop after it skips that one
        // by comparing pointers, and its short initializer leaves the remaining cells of the line
        // empty.
        lines.push_back({QString::number(hop.Ttl), HostText(hop), Fixed(hop.LossPercent(), 1),
                         QString::number(hop.Sent), ms(hop.Rtt.Last()), ms(hop.Rtt.Average()), ms(hop.Rtt.Best()),
                         ms(hop.Rtt.Worst()), ms(hop.Rtt.StdDev())});
        // Every other responder of the hop on a line of its own under it.
        for (const TPathResponder &responder : hop.Responders)
            if (&responder != hop.Shown())
                lines.push_back({QString(), AddressText(responder.Address)});
        // Names the router that sent the report, which may differ from the one on the hop's line;
        // that one is the fallback when no sender is recorded.
        if (hop.Unreachable)
            end = QStringLiteral("%1: %2").arg(!hop.UnreachableFrom.IsUnset() ? AddressText(hop.UnreachableFrom)
                                                                              : HostText(hop),
                                               UnreachableText(*hop.Unreachable));
    }
    QString out;
    // The hosts to the left, numbers to the right.
    for (QString text : AlignedColumns(lines, [](size_t c) { return c == 1; })) {
        // Trailing blanks go; leading ones keep a second responder under its hop's address.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    }
    if (!end.isEmpty())
        out += end + QLatin1Char('\n');
    return out;
}

QByteArray PathJson(const TPathReportHeader &header, const TPathSnapshot &snapshot)
{
    // The classic tool's keys and types: "tos" 0 as none is set, and the
    // requests' data all zero bytes, its "bitpattern" "0x00".
    QByteArray out = "{\"report\":{\"mtr\":{\"src\":" + JsonQuoted(header.Source)
        + ",\"dst\":" + JsonQuoted(header.Destination) + ",\"tos\":0,\"tests\":" + QByteArray::number(header.Tests)
        + ",\"psize\":\"" + QByteArray::number(header.PacketBytes) + "\",\"bitpattern\":\"0x00\"},\"hubs\":[";
    // Indexed so that the comma goes before each element but the first, as JSON allows no trailing
    // one.
    for (size_t i = 0; i < snapshot.Hops.size(); ++i) {
        const TPathHop &hop = snapshot.Hops[i];
        const bool answered = hop.Received > 0;
        // Tests for answers before using the statistics, and passes through Real() so that even a
        // zero is written as "0.0".
        const auto ms = [&](double value) { return Real(answered ? MicrosecondMs(value) : 0.0); };
        if (i > 0)
            out += ',';
        // The loss is cut to three decimals here, whereas the table and the CSV start from
        // LossPercent() and show one decimal.
        out += "{\"count\":" + QByteArray::number(hop.Ttl) + ",\"host\":" + JsonQuoted(HostText(hop)) + ",\"Loss%\":"
            + Real(TruncatedLossPercent(hop)) + ",\"Snt\":" + QByteArray::number(hop.Sent) + ",\"Last\":"
            + ms(hop.Rtt.Last()) + ",\"Avg\":" + ms(hop.Rtt.Average()) + ",\"Best\":" + ms(hop.Rtt.Best())
            + ",\"Wrst\":" + ms(hop.Rtt.Worst()) + ",\"StDev\":" + ms(hop.Rtt.StdDev()) + ",\"hosts\":[";
        // Lists all responders with their counts, including the one already given as the hop's
        // host.
        for (size_t r = 0; r < hop.Responders.size(); ++r) {
            if (r > 0)
                out += ',';
            out += "{\"host\":" + JsonQuoted(AddressText(hop.Responders[r].Address))
                + ",\"count\":" + QByteArray::number(hop.Responders[r].Count) + '}';
        }
        out += "]}";
    }
    return out + "]}}\n";
}

QByteArray PathCsv(const TPathSnapshot &snapshot)
{
    QByteArray out = "count,host,Loss%,Snt,Last,Avg,Best,Wrst,StDev,hosts\n";
    for (const TPathHop &hop : snapshot.Hops) {
        const bool answered = hop.Received > 0;
        // Number() drops trailing zeros, so 12.50 is written as 12.5 and a hop without answers as
        // 0.
        const auto ms = [&](double value) { return Number(answered ? RoundedMs(value) : 0.0); };
        // All responders share the last column, each as address and count, joined by "; ". This
        // keeps one row per hop and a fixed number of columns however many routers answered.
        QStringList hosts;
        for (const TPathResponder &responder : hop.Responders)
            hosts << AddressText(responder.Address) + QLatin1Char(' ') + QString::number(responder.Count);
        out += QByteArray::number(hop.Ttl) + ',' + CsvQuoted(HostText(hop)) + ','
            + Number(std::round(hop.LossPercent() * 10.0) / 10.0) + ',' + QByteArray::number(hop.Sent) + ','
            + ms(hop.Rtt.Last()) + ',' + ms(hop.Rtt.Average()) + ',' + ms(hop.Rtt.Best()) + ',' + ms(hop.Rtt.Worst())
            + ',' + ms(hop.Rtt.StdDev()) + ',' + CsvQuoted(hosts.join(QStringLiteral("; "))) + '\n';
    }
    return out;
}

} // namespace kelvora
