// The counters' floor: after a crash the database may be behind the file
// Prometheus has read; no traffic counter is ever written lower than before.
// And the caps' series, a projection not yet known left out.

#include "report/PrometheusMetrics.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace kelvora;

namespace {

uint32_t Ip(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

TReportRow Total(const char *address, int64_t received, int64_t sent, double online)
{
    TReportRow row;
    row.IP = Ip(address);
    row.Received = received;
    row.Sent = sent;
    row.OnlineSeconds = online;
    return row;
}

// The value of one series in the text; empty when it is not there.
std::string ValueOf(const QByteArray &text, const std::string &series)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(QByteArray::fromStdString(series + ' ')))
            return line.mid(qsizetype(series.size()) + 1).toStdString();
    return {};
}

TEST(CounterFloor, IsReadFromTheTrafficCountersOfAFile)
{
    const QByteArray text = "# HELP kelvora_received_bytes_total x\n"
                            "# TYPE kelvora_received_bytes_total counter\n"
                            "kelvora_received_bytes_total{address=\"10.0.0.1\"} 5000\n"
                            "kelvora_sent_bytes_total{address=\"other\"} 70\n"
                            "kelvora_online_seconds_total{address=\"10.0.0.1\"} 12.5\n"
                            "kelvora_receive_speed_bytes_per_second{address=\"10.0.0.1\"} 900\n"
                            "kelvora_poll_errors_total 3\n"
                            "kelvora_sent_bytes_total{address=\"10.0.0.2\"} NaN\n"
                            "kelvora_sent_bytes_total{address=\"10.0.0.3\"} many\n"
                            "half a line";
    const TCounterFloor floor = CounterFloorOf(text);
    const TCounterFloor expected{{"kelvora_received_bytes_total{address=\"10.0.0.1\"}", 5000.0},
                                 {"kelvora_sent_bytes_total{address=\"other\"}", 70.0},
                                 {"kelvora_online_seconds_total{address=\"10.0.0.1\"}", 12.5}};
    EXPECT_EQ(floor, expected);
}

TEST(CounterFloor, KeepsACrashedRunsFiguresUntilTheDatabasePassesThem)
{
    // The file of the run before the crash; the database lost its last minutes.
    TCounterFloor floor = CounterFloorOf("kelvora_received_bytes_total{address=\"10.0.0.1\"} 5000\n"
                                         "kelvora_sent_bytes_total{address=\"10.0.0.1\"} 800\n"
                                         "kelvora_online_seconds_total{address=\"10.0.0.1\"} 600.5\n");
    QByteArray text = PrometheusText({Total("10.0.0.1", 4000, 900, 300.0)}, {{Ip("10.0.0.1"), 77}}, {}, &floor);
    EXPECT_EQ(ValueOf(text, "kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "5000");
    EXPECT_EQ(ValueOf(text, "kelvora_sent_bytes_total{address=\"10.0.0.1\"}"), "900") << "already past it";
    EXPECT_EQ(ValueOf(text, "kelvora_online_seconds_total{address=\"10.0.0.1\"}"), "600.5");
    EXPECT_EQ(ValueOf(text, "kelvora_receive_speed_bytes_per_second{address=\"10.0.0.1\"}"), "77")
        << "a gauge has no floor";

    text = PrometheusText({Total("10.0.0.1", 5001, 900, 600.75)}, {}, {}, &floor);
    EXPECT_EQ(ValueOf(text, "kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "5001");
    EXPECT_EQ(ValueOf(text, "kelvora_online_seconds_total{address=\"10.0.0.1\"}"), "600.75");
    // Without a floor, as `--report --prometheus` prints, the figures are the database's.
    EXPECT_EQ(ValueOf(PrometheusText({Total("10.0.0.1", 4000, 900, 300.0)}, {}, {}),
                      "kelvora_received_bytes_total{address=\"10.0.0.1\"}"),
              "4000");
}

} // namespace

namespace {

TQuotaState CapState(const char *name, std::optional<int64_t> projected)
{
    TQuotaState state;
    state.Rule.Name = QString::fromUtf8(name);
    state.Rule.LimitBytes = 1000;
    state.Usage.LimitBytes = 1000;
    state.Usage.UsedBytes = 0;
    state.Usage.ProjectedBytes = projected;
    state.Usage.Cycle.FirstDay = 20000;
    state.Usage.Cycle.LastDay = 20000;
    return state;
}

} // namespace

// In a cycle's first hour there is no projection yet: its series is left
// out, never written as 0, which would read as "no use expected" and quiet
// an alert on the projection; the cap's other series are there.
TEST(QuotaMetrics, AnAbsentProjectionLeavesItsSeriesOut)
{
    const QByteArray text =
        QuotaPrometheusText({CapState("Новый", std::nullopt), CapState("Старый", 0), CapState("Третий", 1500)});
    const auto series = [](const char *name, const char *quota) {
        return std::string(name) + "{quota=\"" + quota + "\",direction=\"total\",period=\"month\"}";
    };
    EXPECT_EQ(ValueOf(text, series("kelvora_quota_projected_bytes", "Новый")), "");
    EXPECT_FALSE(text.contains("kelvora_quota_projected_bytes{quota=\"Новый\"")) << text.toStdString();
    EXPECT_EQ(ValueOf(text, series("kelvora_quota_projected_bytes", "Старый")), "0") << "a projection of 0 is one";
    EXPECT_EQ(ValueOf(text, series("kelvora_quota_projected_bytes", "Третий")), "1500");
    EXPECT_EQ(ValueOf(text, series("kelvora_quota_used_bytes", "Новый")), "0");
    EXPECT_EQ(ValueOf(text, series("kelvora_quota_limit_bytes", "Новый")), "1000");
}

// Each cap's series say what it counts and over what period; its warnings
// are a series each, in bytes rounded up as the caps count them; the
// threshold reached is a gauge of its own.
TEST(QuotaMetrics, TheRulesDirectionPeriodWarningsAndReachedThresholdAreExported)
{
    TQuotaState daily = CapState("Дневной", 10);
    daily.Rule.Direction = TQuotaDirection::Received;
    daily.Rule.Period = TQuotaPeriod::Day;
    daily.Rule.LimitBytes = 1001;
    daily.Rule.WarnPercent = {50, 80};
    daily.Usage.ReachedThreshold = 80;
    TQuotaState monthly = CapState("Месячный", 10);
    monthly.Usage.ReachedThreshold = 100;
    const QByteArray text = QuotaPrometheusText({daily, monthly});
    const std::string dailyLabels = "quota=\"Дневной\",direction=\"received\",period=\"day\"";
    EXPECT_EQ(ValueOf(text, "kelvora_quota_warning_bytes{" + dailyLabels + ",percent=\"50\"}"), "501");
    EXPECT_EQ(ValueOf(text, "kelvora_quota_warning_bytes{" + dailyLabels + ",percent=\"80\"}"), "801");
    EXPECT_EQ(ValueOf(text, "kelvora_quota_reached{" + dailyLabels + "}"), "80");
    EXPECT_EQ(ValueOf(text, "kelvora_quota_reached{quota=\"Месячный\",direction=\"total\",period=\"month\"}"), "100");
    EXPECT_EQ(ValueOf(text,
                      "kelvora_quota_warning_bytes{quota=\"Месячный\",direction=\"total\",period=\"month\","
                      "percent=\"80\"}"),
              "800");
    EXPECT_TRUE(text.contains("# TYPE kelvora_quota_reached gauge\n")) << text.toStdString();
}
