// The history beside the database, each figure beside the same one without
// it, in the same run: a save of 20 addresses' buckets after the database's
// own save, the start (opening the statistics) with two years of hours
// beside the database, and the memory the history holds once saved to.
// Run from a folder on the disk the files would live on: they are written to
// the current folder, "bench-history.db" and its history kept between runs.
//   bench_history [benchmark options]

#include "stats/CountedInterfaces.h"
#include "stats/history/HistoryStore.h"
#include "stats/StatisticsStore.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvora;

namespace {

// Today, so that the files also serve a program started on them today
// (bench/measure_history.sh) without its first save pruning them.
class TBenchClock final : public IClock {
public:
    uint32_t Tick = 1000;
    int32_t Day = int32_t(std::time(nullptr) / 86400 + 25569);
    uint32_t TickCount() const override { return Tick; }
    int32_t Today() const override { return Day; }
};

constexpr int Addresses = 20;
constexpr int Days = 731;
const std::string Database = "bench-history.db";
const std::string Plain = "bench-plain.db"; // the same days, no history beside it

uint32_t AddressOf(int a)
{
    return 0x0000000Au | (uint32_t(a + 1) << 24); // 10.0.0.a+1
}

int64_t HourMs(int32_t day, int hour)
{
    // Day numbers from 1899-12-30; 25569 is 1970-01-01.
    return (int64_t(day - 25569) * 24 + hour) * 3600 * 1000;
}

// Two years of days for 20 addresses, and beside Database their hours.
void MakeFiles(const TBenchClock &clock)
{
    if (std::filesystem::exists(Database) && std::filesystem::exists(HistoryFileNameOf(Database))
        && std::filesystem::exists(Plain))
        return;
    TTraficStatisticManager manager(clock);
    for (int d = 0; d < Days; ++d)
        for (int a = 0; a < Addresses; ++a) {
            TTraficStatistic *stat = manager.Add();
            stat->IP = AddressOf(a);
            stat->Date = clock.Day - Days + 1 + d;
            stat->Received = 24 * 1000003;
            stat->Sent = 24 * 500009;
            stat->Duration = 86400;
            stat->Samples.assign(60, 1000);
        }
    std::string error;
    if (!manager.SaveToFile(Database, error) || !manager.SaveToFile(Plain, error)) {
        std::fprintf(stderr, "cannot write the databases: %s\n", error.c_str());
        std::exit(1);
    }
    std::filesystem::remove(HistoryFileNameOf(Database));
    THistoryStore history(HistoryFileNameOf(Database), {14, Days});
    for (int d = 0; d < Days; ++d) {
        for (int h = 0; h < 24; ++h)
            for (int a = 0; a < Addresses; ++a)
                history.Pending().Add(AddressOf(a), clock.Day - Days + 1 + d, HourMs(clock.Day - Days + 1 + d, h),
                                      1000003, 500009, 3600000, 5000, 2000);
        if (d % 30 == 29 && history.Save(clock.Day).Status != THistorySaveStatus::Saved) {
            std::fprintf(stderr, "cannot write the history\n");
            std::exit(1);
        }
    }
    history.Save(clock.Day);
}

// What 5 minutes of polls gather for 20 addresses: their bytes in the slot.
void Gather(THistoryBuckets &pending, const TBenchClock &clock, int round)
{
    for (int a = 0; a < Addresses; ++a)
        pending.Add(AddressOf(a), clock.Day, HourMs(clock.Day, 12) + int64_t(round % 12) * 300000, 5000000, 200000,
                    300000, 90000, 4000);
}

// The save as the program makes it every 5 minutes: the database (the
// reference, Arg 0), then the history's 20 addresses' buckets (Arg 1).
void BM_PeriodicSave(benchmark::State &state)
{
    const bool withHistory = state.range(0) != 0;
    TBenchClock clock;
    MakeFiles(clock);
    TTraficStatisticManager manager(clock);
    manager.LoadFromFile(withHistory ? Database : Plain);
    THistoryStore history(HistoryFileNameOf(Database), {14, Days});
    if (withHistory) { // opened by a first save, as in the program after 5 minutes
        Gather(history.Pending(), clock, 0);
        history.Save(clock.Day);
    }
    int round = 1;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        if (withHistory)
            Gather(history.Pending(), clock, round++);
        state.ResumeTiming();
        if (!manager.SaveToFile(withHistory ? Database : Plain, error))
            state.SkipWithError(error.c_str());
        if (withHistory && history.Save(clock.Day).Status != THistorySaveStatus::Saved)
            state.SkipWithError("the history was not saved");
    }
    state.counters["history"] = withHistory;
}
BENCHMARK(BM_PeriodicSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

// The history's part of the save alone, the database's left out.
void BM_HistorySave(benchmark::State &state)
{
    TBenchClock clock;
    MakeFiles(clock);
    THistoryStore history(HistoryFileNameOf(Database), {14, Days});
    Gather(history.Pending(), clock, 0);
    history.Save(clock.Day);
    int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Gather(history.Pending(), clock, round++);
        state.ResumeTiming();
        if (history.Save(clock.Day).Status != THistorySaveStatus::Saved)
            state.SkipWithError("the history was not saved");
    }
}
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Opening the statistics at the start: two years of days, without (Arg 0)
// and with (Arg 1) two years of hours beside them.
void BM_OpenStatistics(benchmark::State &state)
{
    const bool withHistory = state.range(0) != 0;
    TBenchClock clock;
    MakeFiles(clock);
    for (auto _ : state) {
        TTraficStatisticManager manager(clock);
        TTraficAccounting accounting(manager, clock);
        TStatisticsStore store(manager, accounting);
        const TStatisticsLoadOutcome outcome = store.Open(withHistory ? Database : Plain, "bench-boot");
        if (outcome.Status != TStatisticsLoadStatus::Loaded)
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(manager.Count());
    }
    state.counters["history"] = withHistory;
}
BENCHMARK(BM_OpenStatistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::char_traits<char>::length(field)));
    return 0;
}
long RssKb()
{
    return StatusKb("VmRSS:");
}

// The memory at rest after a save: the two years of days loaded, and then
// the history opened and saved to, as it stays between saves.
void BM_MemoryAtRest(benchmark::State &state)
{
    TBenchClock clock;
    MakeFiles(clock);
    long days = 0, withHistory = 0, anon = 0, files = 0;
    for (auto _ : state) {
        const long before = RssKb();
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(Database);
        days = RssKb() - before;
        const long anonBefore = StatusKb("RssAnon:"), filesBefore = StatusKb("RssFile:");
        THistoryStore history(HistoryFileNameOf(Database), {14, Days});
        for (int round = 0; round < 3; ++round) {
            Gather(history.Pending(), clock, round);
            history.Save(clock.Day);
        }
        withHistory = RssKb() - before;
        anon = StatusKb("RssAnon:") - anonBefore;
        files = StatusKb("RssFile:") - filesBefore;
    }
    // Of the history's part: the heap, and the libraries' pages it touched.
    state.counters["history_heap_kb"] = double(anon);
    state.counters["history_code_kb"] = double(files);
    state.counters["days_kb"] = double(days);
    state.counters["days_and_history_kb"] = double(withHistory);
}
BENCHMARK(BM_MemoryAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // Qt SQL finds its driver through the application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
