// Run from a folder on the disk the database would live on (the files are
// written to the current folder): bench_statistics [benchmark options].

#include "platform/system/AtomicFile.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace kelvora;

namespace {

class TBenchClock final : public IClock {
public:
    uint32_t Tick = 1000;
    int32_t Day = 45000;
    uint32_t TickCount() const override { return Tick; }
    int32_t Today() const override { return Day; }
};

constexpr int Addresses = 50;

// Records of 50 addresses over as many days as it takes, oldest first, today last.
void FillArchive(TTraficStatisticManager &manager, int records, int32_t today, int samples)
{
    const int days = (records + Addresses - 1) / Addresses;
    for (int i = 0; i < records; ++i) {
        TTraficStatistic *stat = manager.Add();
        stat->IP = 0x0000A8C0u | (uint32_t(i % Addresses) << 24);
        stat->Date = today - (days - 1) + i / Addresses;
        stat->Duration = 3600;
        stat->Received = 1 << 20;
        stat->Samples.assign(size_t(samples), i);
    }
}

void BM_TodayStatistic(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    FillArchive(manager, int(state.range(0)), clock.Day, 0);
    manager.TodayStatistic(0x0000A8C0u); // the index is built once, by the first lookup
    uint32_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.TodayStatistic(0x0000A8C0u | (address << 24)));
        address = (address + 1) % Addresses;
    }
    state.counters["records"] = double(manager.Count());
}
BENCHMARK(BM_TodayStatistic)->Arg(1000)->Arg(100000)->Arg(1000000);

// The one lookup that indexes every record loaded before it.
void BM_FirstLookupAfterLoad(benchmark::State &state)
{
    TBenchClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<TTraficStatisticManager>(clock);
        FillArchive(*manager, int(state.range(0)), clock.Day, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(manager->TodayStatistic(0x0000A8C0u));
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLookupAfterLoad)->Arg(180000)->Unit(benchmark::kMillisecond);

void BM_UpdateStatistic(benchmark::State &state)
{
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    FillArchive(manager, int(state.range(0)), clock.Day, 0);
    TTraficAccounting accounting(manager, clock);
    TLanMonConnectionInfo info;
    info.Address = 0x0100A8C0u;
    info.IfIndex = 2;
    accounting.UpdateStatistic(info);
    for (auto _ : state) {
        ++clock.Tick;
        info.InOctets += 1500;
        accounting.UpdateStatistic(info);
    }
}
BENCHMARK(BM_UpdateStatistic)->Arg(1000)->Arg(1000000);

// 200,000 records of 45 samples: 44.8 MB.
constexpr int BigRecords = 200000;
constexpr int BigSamples = 45;
const std::string BigFile = "bench-statistics.db";

const std::string &BigImage()
{
    static const std::string image = [] {
        TBenchClock clock;
        TTraficStatisticManager manager(clock);
        FillArchive(manager, BigRecords, clock.Day, BigSamples);
        std::string bytes;
        manager.SaveToStream(bytes);
        if (const auto written = ReplaceFileAtomically(BigFile, bytes.data(), bytes.size()); !written)
            std::fprintf(stderr, "%s\n", written.Error().Text().c_str());
        return bytes;
    }();
    return image;
}

void SetBytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigImage().size()));
}

// The floor for a load: every byte read once, in order, through one buffer.
void BM_PlainRead(benchmark::State &state)
{
    BigImage();
    std::vector<char> buffer(size_t(1) << 20);
    for (auto _ : state) {
        const int fd = ::open(BigFile.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    SetBytes(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_LoadFromFile(benchmark::State &state)
{
    BigImage();
    TBenchClock clock;
    for (auto _ : state) {
        auto manager = std::make_unique<TTraficStatisticManager>(clock);
        manager->LoadFromFile(BigFile);
        benchmark::DoNotOptimize(manager->Count());
        state.PauseTiming(); // freeing the records is no part of a load
        manager.reset();
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

// The load and its floor side by side, alternating in one loop so that both
// meet the same machine: "x_plain_read" is the load's time over the plain
// read's (processor time of this thread), to be held to "target".
void BM_LoadAgainstPlainRead(benchmark::State &state)
{
    BigImage();
    TBenchClock clock;
    std::vector<char> buffer(size_t(1) << 20);
    auto cpuNow = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    double plain = 0, load = 0;
    for (auto _ : state) {
        double start = cpuNow();
        const int fd = ::open(BigFile.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
        plain += cpuNow() - start;

        auto manager = std::make_unique<TTraficStatisticManager>(clock);
        start = cpuNow();
        manager->LoadFromFile(BigFile);
        benchmark::DoNotOptimize(manager->Count());
        load += cpuNow() - start;
        manager.reset();
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["load_ms"] = load / n * 1e3;
    state.counters["x_plain_read"] = plain > 0 ? load / plain : 0;
    state.counters["target"] = 3;
}
BENCHMARK(BM_LoadAgainstPlainRead)->Unit(benchmark::kMillisecond);

// One load into memory the process has never touched, as at a program's start.
void BM_LoadFromFileCold(benchmark::State &state)
{
    BigImage();
    TBenchClock clock;
    std::vector<std::unique_ptr<TTraficStatisticManager>> kept; // nothing goes back for reuse
    for (auto _ : state) {
        kept.push_back(std::make_unique<TTraficStatisticManager>(clock));
        kept.back()->LoadFromFile(BigFile);
    }
    SetBytes(state);
}
BENCHMARK(BM_LoadFromFileCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainWriteFsync(benchmark::State &state)
{
    const std::string &image = BigImage();
    const std::string name = BigFile + ".plain";
    for (auto _ : state) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t done = 0;
        while (done < image.size()) {
            const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    ::unlink(name.c_str());
    SetBytes(state);
}
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State &state)
{
    BigImage();
    TBenchClock clock;
    TTraficStatisticManager manager(clock);
    manager.LoadFromFile(BigFile);
    const std::string name = BigFile + ".saved";
    for (auto _ : state) {
        std::string error;
        if (!manager.SaveToFile(name, error))
            state.SkipWithError(error.c_str());
    }
    ::unlink(name.c_str());
    SetBytes(state);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // On a paravirtualised machine the first touch of a page the process has
    // not used before costs tens of microseconds, more than the parse itself.
    // Keep freed memory in the process, so that every iteration after the
    // first measures the load and not the hypervisor; the cold first load of
    // a fresh process is BM_LoadFromFileCold run alone with KELVORA_BENCH_COLD=1.
    if (std::getenv("KELVORA_BENCH_COLD") == nullptr) {
        ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
        // Blocks from 128 KiB up (a reader's buffer, the list of records)
        // would otherwise be mapped afresh, and faulted in, at every load.
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink(BigFile.c_str());
    return 0;
}
