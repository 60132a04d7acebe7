// The path monitor runs for weeks beside the traffic counters: a round of
// probes to every hop and, every 15 s, its metrics. bench_path [benchmark options]

#include "trace/path/PathMetrics.h"
#include "trace/path/PathRounds.h"

#include <benchmark/benchmark.h>

using namespace kelvora;

namespace {

constexpr int Hops = 30;
const uint32_t Target = 0x0900000Au;

TPathOptions Options()
{
    TPathOptions options;
    options.MaxHops = Hops;
    return options;
}

// One round: every hop's probe sent and answered.
void Round(TPathRounds &rounds, TPathRounds::TClock::time_point at)
{
    for (const auto &probe : rounds.StartRound()) {
        rounds.Sent(probe, {7, probe.Sequence}, at);
        const uint32_t from = probe.Ttl == Hops ? Target : 0x0100000Au + uint32_t(probe.Ttl);
        const auto kind = probe.Ttl == Hops ? TIcmpAnswerKind::EchoReply : TIcmpAnswerKind::TimeExceeded;
        rounds.Take({kind, 0, from, {7, probe.Sequence}, Target, at + std::chrono::microseconds(300 * probe.Ttl)});
    }
}

// A monitor that has run long enough for full windows.
TPathRounds Seasoned()
{
    TPathRounds rounds(Target, Options());
    auto at = TPathRounds::TClock::time_point{};
    for (int i = 0; i < 2 * TPathRounds::RecentRounds; ++i, at += std::chrono::seconds(1))
        Round(rounds, at);
    return rounds;
}

void BM_PathRound(benchmark::State &state)
{
    TPathRounds rounds = Seasoned();
    auto at = TPathRounds::TClock::time_point{} + std::chrono::hours(1);
    for (auto _ : state) {
        Round(rounds, at);
        at += std::chrono::seconds(1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Hops);
}
BENCHMARK(BM_PathRound);

// The snapshot the monitor's thread publishes after an answer.
void BM_PathSnapshot(benchmark::State &state)
{
    const TPathRounds rounds = Seasoned();
    for (auto _ : state)
        benchmark::DoNotOptimize(rounds.Snapshot());
}
BENCHMARK(BM_PathSnapshot);

void BM_PathMetricsText(benchmark::State &state)
{
    const TPathSnapshot snapshot = Seasoned().Snapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(PathPrometheusText(QStringLiteral("example.org"), snapshot));
}
BENCHMARK(BM_PathMetricsText);

// The floor of the text: as many lines of a label set and a number each.
void BM_MetricsLinesFloor(benchmark::State &state)
{
    for (auto _ : state) {
        QByteArray text;
        for (int i = 0; i < Hops * 7 + 1; ++i)
            text += "kelvora_path_hop_rtt_seconds{target=\"example.org\",hop=\"" + QByteArray::number(i % Hops)
                + "\",stat=\"avg\"} " + QByteArray::number(0.0123 * i) + '\n';
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_MetricsLinesFloor);

} // namespace

BENCHMARK_MAIN();
