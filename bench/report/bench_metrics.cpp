// The running program rebuilds its metrics file every 15 s from every record
// it holds. Run from a folder on the disk the file would live on (it is
// written to the current folder): bench_metrics [benchmark options].

#include "platform/system/AtomicFile.h"
#include "report/PrometheusMetrics.h"
#include "stats/TraficStatisticManager.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

using namespace kelvora;

namespace {

class TBenchClock final : public IClock {
public:
    uint32_t TickCount() const override { return 1000; }
    int32_t Today() const override { return 45000; }
};

// Records of `addresses` addresses, one a day each, the newest today.
void FillArchive(TTraficStatisticManager &manager, int records, int addresses)
{
    const int days = (records + addresses - 1) / addresses;
    for (int i = 0; i < records; ++i) {
        TTraficStatistic *stat = manager.Add();
        stat->IP = 0x0000000Au | (uint32_t(i % addresses) << 8);
        stat->Date = 45000 - (days - 1) + i / addresses;
        stat->Duration = 3600.5;
        stat->Received = int64_t(1) << 30;
        stat->Sent = int64_t(1) << 20;
    }
}

const std::string kFile = "bench_metrics.prom";

// The whole write: totals per address, the text, the file replaced.
void BM_MetricsFileWrite(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    FillArchive(manager, int(state.range(0)), int(state.range(1)));
    TReceiveSpeeds speeds{{0x0000000Au, 125000}};
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray text = PrometheusText(AddressTotals(manager), speeds, {});
        bytes = size_t(text.size());
        if (!ReplaceFileAtomically(kFile, text.constData(), bytes, 0644, TFlush::VisibleOnly))
            state.SkipWithError("cannot write the file");
    }
    state.counters["records"] = double(manager.Count());
    state.counters["file_bytes"] = double(bytes);
}

// The floor of the pass: every record read once and summed by address
// number, with nothing to find, sort or print.
void BM_FloorSumOfRecords(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    FillArchive(manager, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        std::array<int64_t, 1024> sums{};
        for (int i = 0; i < manager.Count(); ++i) {
            const TTraficStatistic &stat = *manager.Items(i);
            sums[(stat.IP >> 8) & 1023] += stat.Received + stat.Sent;
        }
        benchmark::DoNotOptimize(sums);
    }
    state.counters["records"] = double(manager.Count());
}

// The floor of the file: the same number of bytes replaced the same way.
void BM_FloorReplaceFile(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    FillArchive(manager, int(state.range(0)), int(state.range(1)));
    const QByteArray text = PrometheusText(AddressTotals(manager), {}, {});
    for (auto _ : state) {
        if (!ReplaceFileAtomically(kFile, text.constData(), size_t(text.size()), 0644, TFlush::VisibleOnly))
            state.SkipWithError("cannot write the file");
    }
    state.counters["file_bytes"] = double(text.size());
}

// A year and ten years of 20 addresses; ten years of 1000 (a host that saw
// many networks), where the 50-address bound and "other" do their work.
#define KELVORA_ARCHIVES                                                                                               \
    ->Args({20 * 365, 20})->Args({20 * 3650, 20})->Args({1000 * 3650, 1000})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_MetricsFileWrite) KELVORA_ARCHIVES;
BENCHMARK(BM_FloorSumOfRecords) KELVORA_ARCHIVES;
BENCHMARK(BM_FloorReplaceFile) KELVORA_ARCHIVES;

} // namespace

BENCHMARK_MAIN();
