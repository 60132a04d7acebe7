// The path monitor's command line and its outputs.

#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "trace/path/PathCommandLine.h"
#include "trace/path/PathMetrics.h"
#include "trace/path/PathReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::Ip;

namespace {

// Received is the sum of the responders' counts, so three answers from one router and one from
// another give 4. The times are not tied to that count: a caller must pass as many as it wants
// measured, in order of arrival, since the last one added becomes Last.
TPathHop Hop(int ttl, int64_t sent, std::vector<std::pair<const char *, int64_t>> responders,
             std::vector<double> rtts = {})
{
    TPathHop hop;
    hop.Ttl = ttl;
    hop.Sent = sent;
    for (const auto &[address, count] : responders) {
        hop.Responders.push_back({Ip(address), count});
        hop.Received += count;
    }
    for (double ms : rtts)
        hop.Rtt.Add(ms);
    return hop;
}

// A router with two responders, a silent one, a router that refuses.
TPathSnapshot Path()
{
    // TargetAnswered is left as it is by default, and the target's address is not among the
    // responders.
    TPathSnapshot snapshot;
    snapshot.Target = Ip("10.0.9.9");
    snapshot.Rounds = 4;
    // The odd 4.004 tells the outputs' precision apart: JSON keeps it, the table shows 4.0 and the
    // CSV 4.
    snapshot.Hops.push_back(Hop(1, 4, {{"10.0.1.1", 3}, {"10.0.1.2", 1}}, {1.0, 2.0, 3.0, 4.004}));
    snapshot.Hops.push_back(Hop(2, 4, {}));
    snapshot.Hops.push_back(Hop(3, 4, {{"10.0.3.1", 2}}, {10.0, 20.0}));
    // Applies to the hop pushed just before, so it must stay behind that line.
    snapshot.Hops.back().Unreachable = TUnreachableKind::Host;
    return snapshot;
}

} // namespace

TEST(PathReport, JsonHasTheClassicShapeWithEveryResponder)
{
    // The target's name has quotation marks in it, so the JSON is readable only if they are
    // escaped.
    const QByteArray json = PathJson({QStringLiteral("box"), QStringLiteral("tgt \"x\""), 4, 100}, Path());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Nothing below means anything if the text did not parse, so the test stops here and prints
    // it.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    const QJsonObject mtr = document[QStringLiteral("report")][QStringLiteral("mtr")].toObject();
    EXPECT_EQ(mtr[QStringLiteral("src")].toString(), QStringLiteral("box"));
    EXPECT_EQ(mtr[QStringLiteral("dst")].toString(), QStringLiteral("tgt \"x\""));
    EXPECT_EQ(mtr[QStringLiteral("tests")].toInt(), 4);
    // The packet size is a string although the number of tests is a number; readers of this format
    // depend on the difference.
    EXPECT_EQ(mtr[QStringLiteral("psize")].toString(), QStringLiteral("100"));
    // isDouble is true for any JSON number, so this only says that tos is not a string.
    EXPECT_TRUE(mtr[QStringLiteral("tos")].isDouble());
    EXPECT_EQ(mtr[QStringLiteral("bitpattern")].toString(), QStringLiteral("0x00"));
    // Reals as reals, whole or not, to the microsecond; loss cut as the
    // classic tool cuts it.
    EXPECT_TRUE(json.contains("\"Loss%\":0.0,\"Snt\":4,\"Last\":4.004,\"Avg\":2.501,\"Best\":1.0,\"Wrst\":4.004,"))
        << json.constData();
    // A silent hop keeps all its fields, with its times as 0.0. The raw text is searched because
    // parsing would make 0 and 0.0 the same.
    EXPECT_TRUE(json.contains("\"Loss%\":100.0,\"Snt\":4,\"Last\":0.0,")) << json.constData();
    const QJsonArray hubs = document[QStringLiteral("report")][QStringLiteral("hubs")].toArray();
    ASSERT_EQ(hubs.size(), 3);
    const QJsonObject first = hubs[0].toObject();
    EXPECT_EQ(first[QStringLiteral("count")].toInt(), 1);
    EXPECT_EQ(first[QStringLiteral("host")].toString(), QStringLiteral("10.0.1.1"));
    EXPECT_EQ(first[QStringLiteral("Loss%")].toDouble(), 0.0);
    EXPECT_EQ(first[QStringLiteral("Snt")].toInt(), 4);
    // The mean is 2.501 and the squared deviations add up to 5.012; divided by n - 1 = 3, the root
    // is 1.2925, written as 1.293. Dividing by n would give 1.119.
    EXPECT_DOUBLE_EQ(first[QStringLiteral("StDev")].toDouble(), 1.293);
    const QJsonArray hosts = first[QStringLiteral("hosts")].toArray();
    ASSERT_EQ(hosts.size(), 2);
    // The router named as the hub's host is the first of this list, and the second responder
    // follows with its own count.
    EXPECT_EQ(hosts[1][QStringLiteral("host")].toString(), QStringLiteral("10.0.1.2"));
    EXPECT_EQ(hosts[1][QStringLiteral("count")].toInt(), 1);

    const QJsonObject silent = hubs[1].toObject();
    EXPECT_EQ(silent[QStringLiteral("host")].toString(), QStringLiteral("???"));
    EXPECT_EQ(silent[QStringLiteral("Loss%")].toDouble(), 100.0);
    EXPECT_EQ(silent[QStringLiteral("Snt")].toInt(), 4);
    EXPECT_TRUE(silent[QStringLiteral("hosts")].toArray().isEmpty());
    // Two answers to four probes. Answers that refuse still count as received.
    EXPECT_EQ(hubs[2][QStringLiteral("Loss%")].toDouble(), 50.0);
}

TEST(PathReport, JsonLossIsCutToThreeDecimals)
{
    TPathSnapshot snapshot;
    // 2/3 is 66.6666… percent: cutting gives 66.666 where rounding would give 66.667. One third
    // reads 33.333 either way, so this hop is the one that tells the two apart.
    snapshot.Hops.push_back(Hop(1, 3, {{"10.0.1.1", 1}}, {1.0}));      // two of three lost
    snapshot.Hops.push_back(Hop(2, 3, {{"10.0.2.1", 2}}, {1.0, 1.0})); // one of three
    const QByteArray json = PathJson({QStringLiteral("box"), QStringLiteral("t"), 3, 64}, snapshot);
    EXPECT_TRUE(json.contains("\"Loss%\":66.666,")) << json.constData();
    EXPECT_TRUE(json.contains("\"Loss%\":33.333,")) << json.constData();
}

TEST(PathReport, TableAndCsvCarryTheSameHops)
{
    const QString table = PathTable(Path());
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The heading, three hops, the second responder of hop 1 and the note about the refusal. Empty
    // lines were dropped by the split, so they are not counted.
    ASSERT_EQ(lines.size(), 6) << table.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("№  Узел")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Ст. откл.")));
    // simplified() folds the padding of the columns into single spaces, so this checks values and
    // their order but not alignment. After loss and sent come last, average, best, worst and
    // deviation, each to one decimal.
    EXPECT_EQ(lines[1].simplified(), QStringLiteral("1 10.0.1.1 0.0 4 4.0 2.5 1.0 4.0 1.3"));
    EXPECT_EQ(lines[2], QStringLiteral("   10.0.1.2")); // under its hop, in its column
    // The table leaves a silent hop's times blank, whereas the CSV below writes them as 0 to keep
    // its number of columns.
    EXPECT_EQ(lines[3].simplified(), QStringLiteral("2 ??? 100.0 4"));
    // For 10 and 20 ms the mean is 15 and the deviation √(50 / 1) = 7.07, shown as 7.1.
    EXPECT_EQ(lines[4].simplified(), QStringLiteral("3 10.0.3.1 50.0 4 20.0 15.0 10.0 20.0 7.1"));
    // The note names the router that refused, not the target.
    EXPECT_EQ(lines[5], QStringLiteral("10.0.3.1: узел недоступен"));

    // Numbers have at most two decimals and no trailing zeros: 2.501 becomes 2.5, 1.2925 becomes
    // 1.29. All responders share the last field, parted by semicolons so that the commas still
    // count columns; for a silent hop that field is empty but its comma stays.
    EXPECT_EQ(PathCsv(Path()),
              QByteArray("count,host,Loss%,Snt,Last,Avg,Best,Wrst,StDev,hosts\n"
                         "1,10.0.1.1,0,4,4,2.5,1,4,1.29,10.0.1.1 3; 10.0.1.2 1\n"
                         "2,???,100,4,0,0,0,0,0,\n"
                         "3,10.0.3.1,50,4,20,15,10,20,7.07,10.0.3.1 2\n"));
}

TEST(PathCommandLine, OptionsAndTheirMistakes)
{
    // The parser takes the full argument list with the program's name first, so the cases below
    // can leave it out.
    const auto parse = [](QStringList words) {
        words.prepend(QStringLiteral("kelvora"));
        return ParsePathCommandLine(words);
    };
    // The host may follow as a separate word, and what is not given keeps its default.
    const auto plain = parse({QStringLiteral("--path"), QStringLiteral("example.org")});
    EXPECT_EQ(plain.Error, QString());
    EXPECT_EQ(plain.Host, QStringLiteral("example.org"));
    EXPECT_EQ(plain.Options.Rounds, 10);
    EXPECT_EQ(plain.Options.IntervalMs, 1000);
    EXPECT_EQ(plain.Format, TPathFormat::Table);

    // Mixes both spellings, "--name value" and "--name=value", in one line. Times are given in
    // seconds and kept in whole milliseconds: 0.25 becomes 250 and 2.5 becomes 2500.
    const auto full = parse({QStringLiteral("--path=h"), QStringLiteral("--count"), QStringLiteral("3"),
                             QStringLiteral("--interval=0.25"), QStringLiteral("--max-hops"), QStringLiteral("7"),
                             QStringLiteral("--timeout=2.5"), QStringLiteral("--size"), QStringLiteral("100"),
                             QStringLiteral("--csv")});
    EXPECT_EQ(full.Error, QString());
    EXPECT_EQ(full.Options.TimeoutMs, 2500);
    EXPECT_EQ(full.Options.PacketBytes, 100);
    EXPECT_EQ(full.Options.Rounds, 3);
    EXPECT_EQ(full.Options.IntervalMs, 250);
    EXPECT_EQ(full.Options.MaxHops, 7);
    EXPECT_EQ(full.Format, TPathFormat::Csv);
    // Without -4 or -6 the choice of family is left open.
    EXPECT_EQ(full.Options.Family, TAddressFamily::Any);

    // The flag may stand before or after --path, and naming the same family twice is no conflict;
    // only -4 together with -6 is, as the mistakes below show.
    const struct {
        QStringList Words;
        TAddressFamily Family;
    } families[] = {
        {{QStringLiteral("--path=h"), QStringLiteral("-4")}, TAddressFamily::V4},
        {{QStringLiteral("-6"), QStringLiteral("--path=h")}, TAddressFamily::V6},
        {{QStringLiteral("--path=h"), QStringLiteral("--ipv6"), QStringLiteral("-6")}, TAddressFamily::V6},
    };
    for (const auto &f : families) {
        const auto parsed = parse(f.Words);
        EXPECT_EQ(parsed.Error, QString()) << f.Words.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(parsed.Options.Family, f.Family) << f.Words.join(QLatin1Char(' ')).toStdString();
    }

    // The numbers lie just outside their limits: 256 hops for 255, 61 seconds for 60, 27 and 1501
    // bytes for 28 to 1500. The lower size is an IPv4 header of 20 bytes and an ICMP header of 8.
    // "nan" needs care, since every ordering comparison with it is false and a bare "less than
    // 0.1" would let it pass.
    const struct {
        QStringList Words;
        const char *Error;
    } mistakes[] = {
        {{QStringLiteral("--path")}, "Missing value after '--path'."},
        {{QStringLiteral("--path=h"), QStringLiteral("--count"), QStringLiteral("0")},
         "Invalid count '0': a whole number of rounds, at least 1."},
        {{QStringLiteral("--path=h"), QStringLiteral("--interval"), QStringLiteral("0.05")},
         "Invalid interval '0.05': seconds, at least 0.1."},
        {{QStringLiteral("--path=h"), QStringLiteral("--interval"), QStringLiteral("nan")},
         "Invalid interval 'nan': seconds, at least 0.1."},
        {{QStringLiteral("--path=h"), QStringLiteral("--max-hops=256")}, "Invalid max-hops '256': from 1 to 255."},
        {{QStringLiteral("--path=h"), QStringLiteral("--json"), QStringLiteral("--csv")},
         "Give either --json or --csv."},
        {{QStringLiteral("--path=h"), QStringLiteral("--timeout=0")}, "Invalid timeout '0': seconds, from 0.1 to 60."},
        {{QStringLiteral("--path=h"), QStringLiteral("--timeout"), QStringLiteral("inf")},
         "Invalid timeout 'inf': seconds, from 0.1 to 60."},
        {{QStringLiteral("--path=h"), QStringLiteral("--timeout=61")},
         "Invalid timeout '61': seconds, from 0.1 to 60."},
        {{QStringLiteral("--path=h"), QStringLiteral("--size=27")},
         "Invalid size '27': bytes of the IP packet, from 28 to 1500."},
        {{QStringLiteral("--path=h"), QStringLiteral("--size"), QStringLiteral("1501")},
         "Invalid size '1501': bytes of the IP packet, from 28 to 1500."},
        {{QStringLiteral("--path=h"), QStringLiteral("--size")}, "Missing value after '--size'."},
        {{QStringLiteral("--path=h"), QStringLiteral("--cont=3")}, "Unknown option '--cont'."},
        {{QStringLiteral("--path=h"), QStringLiteral("other")}, "Unexpected argument 'other'."},
        {{QStringLiteral("--path=")}, "Missing host after '--path'."},
        {{QStringLiteral("--path=h"), QStringLiteral("-4"), QStringLiteral("-6")}, "Give either -4 or -6."},
        {{QStringLiteral("--path=h"), QStringLiteral("-5")}, "Unknown option '-5'."},
    };
    for (const auto &m : mistakes) {
        SCOPED_TRACE(m.Words.join(QLatin1Char(' ')).toStdString());
        // The whole message is compared, so the wording and the quoted value are part of what
        // callers get.
        EXPECT_EQ(parse(m.Words).Error, QString::fromUtf8(m.Error));
    }
    // --path is found wherever it stands among the options, but a "--" before it ends the options
    // and makes it an ordinary argument.
    EXPECT_TRUE(IsPathCommandLine({QStringLiteral("kelvora"), QStringLiteral("--json"), QStringLiteral("--path=x")}));
    EXPECT_FALSE(IsPathCommandLine({QStringLiteral("kelvora"), QStringLiteral("--"), QStringLiteral("--path")}));
}

TEST(PathReport, PrometheusMetricsPerHop)
{
    TPathSnapshot snapshot = Path();
    // Hop fills only Rtt. The recent times get the same samples, so that the values expected below
    // can be worked out from Path().
    for (TPathHop &hop : snapshot.Hops)
        hop.RecentRtt = hop.Rtt;
    // The target goes into a label, where a quotation mark must be written as \" or the line could
    // not be read.
    const QByteArray text = PathPrometheusText(QStringLiteral("a\"b"), snapshot);
    const QList<QByteArray> lines = text.split('\n');
    // Compares whole lines, so a wrong value or anything appended fails. The checks for absence
    // search the text instead, because there any line with that beginning is wrong.
    const auto has = [&](const char *line) { return lines.contains(QByteArray(line)); };
    EXPECT_TRUE(has("# TYPE kelvora_path_hop_sent_total counter"));
    // Each hop's series name the router that answers it now; a silent one "???".
    EXPECT_TRUE(has("kelvora_path_hop_sent_total{target=\"a\\\"b\",hop=\"2\",host=\"???\"} 4"));
    EXPECT_TRUE(has("kelvora_path_hop_received_total{target=\"a\\\"b\",hop=\"1\",host=\"10.0.1.1\"} 4"));
    // A silent hop still has a received series, at 0, so its loss can be worked out from sent and
    // received. It has no responses series, as there is no router to name.
    EXPECT_TRUE(has("kelvora_path_hop_received_total{target=\"a\\\"b\",hop=\"2\",host=\"???\"} 0"));
    // Every router of a hop with its own answers.
    EXPECT_TRUE(has("kelvora_path_hop_responses_total{target=\"a\\\"b\",hop=\"1\",host=\"10.0.1.1\"} 3"));
    EXPECT_TRUE(has("kelvora_path_hop_responses_total{target=\"a\\\"b\",hop=\"1\",host=\"10.0.1.2\"} 1"));
    EXPECT_FALSE(text.contains("kelvora_path_hop_responses_total{target=\"a\\\"b\",hop=\"2\""));
    // Ends before the value of stat, which each check below adds along with the number expected.
    const char *const rtt = "kelvora_path_hop_rtt_seconds{target=\"a\\\"b\",hop=\"3\",host=\"10.0.3.1\",stat=";
    // Milliseconds become seconds: the mean of 10 and 20 ms is 0.015.
    EXPECT_TRUE(has((QByteArray(rtt) + "\"avg\"} 0.015").constData()));
    EXPECT_TRUE(has((QByteArray(rtt) + "\"best\"} 0.01").constData()));
    EXPECT_TRUE(has((QByteArray(rtt) + "\"worst\"} 0.02").constData()));
    // The last sample added was 20 ms, so last equals worst here.
    EXPECT_TRUE(has((QByteArray(rtt) + "\"last\"} 0.02").constData()));
    EXPECT_FALSE(text.contains("hop=\"2\",host=\"???\",stat=")); // a silent hop has no times rather than times of 0
    EXPECT_TRUE(has("kelvora_path_hops{target=\"a\\\"b\"} 3"));
    EXPECT_TRUE(has("kelvora_path_target_reachable{target=\"a\\\"b\"} 0")); // refused
    // The hops stay the same and only this flag changes, so it alone turns the metric from 0 to 1.
    snapshot.TargetAnswered = true;
    // The line breaks on both sides make the search match a whole line.
    EXPECT_TRUE(PathPrometheusText(QStringLiteral("t"), snapshot)
                    .contains("\nkelvora_path_target_reachable{target=\"t\"} 1\n"));
}
