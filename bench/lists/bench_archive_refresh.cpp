// While today's month is shown, its list is read again once a second, in an
// archive of years. Only today's rows have counted on since the last read.
//   bench_archive_refresh [benchmark options]

#include "app/lists/ArchiveListModel.h"
#include "lanmon/DisplayText.h"
#include "stats/TraficStatisticManager.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace kelvora;

namespace {

constexpr int32_t TodayNumber = 45000; // the 15th of a month
constexpr int32_t MonthStart = TodayNumber - 14;
constexpr int32_t MonthEnd = TodayNumber + 15;

class TBenchClock final : public IClock {
public:
    uint32_t TickCount() const override { return 1000; }
    int32_t Today() const override { return TodayNumber; }
};

// `days` days up to today of `addresses` addresses, one record a day each;
// today's records are returned.
std::vector<TTraficStatistic *> FillArchive(TTraficStatisticManager &manager, int days, int addresses)
{
    std::vector<TTraficStatistic *> today;
    for (int day = TodayNumber - days + 1; day <= TodayNumber; ++day)
        for (int a = 0; a < addresses; ++a) {
            TTraficStatistic *stat = manager.Add();
            stat->IP = 0x0000000Au | (uint32_t(a) << 8);
            stat->Date = day;
            stat->Duration = 3600.5;
            stat->Received = int64_t(1) << 30;
            stat->Sent = int64_t(1) << 20;
            if (day == TodayNumber)
                today.push_back(stat);
        }
    return today;
}

// One poll's worth of counting on today's records.
void Count(const std::vector<TTraficStatistic *> &today)
{
    for (TTraficStatistic *stat : today) {
        stat->Received += 1500;
        stat->Duration += 0.5;
    }
}

// The read the program makes: the rows changed in place, sorted by received.
void BM_MonthRefresh(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    const auto today = FillArchive(manager, int(state.range(0)), int(state.range(1)));
    TArchiveListModel model;
    model.Fill(manager, MonthStart, MonthEnd);
    model.sort(2, Qt::DescendingOrder);
    for (auto _ : state) {
        Count(today);
        model.Refresh(manager);
    }
    state.counters["rows"] = double(model.rowCount());
}

// The same list filled afresh, as choosing the month again does.
void BM_MonthFill(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    const auto today = FillArchive(manager, int(state.range(0)), int(state.range(1)));
    TArchiveListModel model;
    model.sort(2, Qt::DescendingOrder);
    for (auto _ : state) {
        Count(today);
        model.Fill(manager, MonthStart, MonthEnd);
    }
    state.counters["rows"] = double(model.rowCount());
}

// The floor: the month's records' counts read once, nothing shown.
void BM_FloorReadMonth(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    const auto today = FillArchive(manager, int(state.range(0)), int(state.range(1)));
    std::vector<const TTraficStatistic *> month;
    for (int i = 0; i < manager.Count(); ++i)
        if (manager.Items(i)->Date >= MonthStart)
            month.push_back(manager.Items(i));
    for (auto _ : state) {
        Count(today);
        int64_t sum = 0;
        for (const TTraficStatistic *stat : month)
            sum += stat->Received + stat->Sent;
        benchmark::DoNotOptimize(sum);
    }
}

// The floor of what changes: the texts of today's changed cells made, as any
// list that shows them must.
void BM_FloorTodaysTexts(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    const auto today = FillArchive(manager, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        Count(today);
        for (const TTraficStatistic *stat : today) {
            QString received = FormatSize(true, stat->Received);
            QString online = DurationToStr(stat->Duration);
            benchmark::DoNotOptimize(received);
            benchmark::DoNotOptimize(online);
        }
    }
}

// Half a month of 20 addresses in a year's archive, and in ten years'.
#define KELVORA_ARCHIVES ->Args({365, 20})->Args({3650, 20})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_MonthRefresh) KELVORA_ARCHIVES;
BENCHMARK(BM_MonthFill) KELVORA_ARCHIVES;
BENCHMARK(BM_FloorReadMonth) KELVORA_ARCHIVES;
BENCHMARK(BM_FloorTodaysTexts) KELVORA_ARCHIVES;

} // namespace

BENCHMARK_MAIN();
