// One poll (Refresh plus every connection's record, link speeds included)
// and one whole tick (the list brought up to date as well), side by side with
// the floor: the stats-only dumps of TStatsDumpFloor (the links' 64-bit
// counters and the IPv4 addresses, every reply read, nothing parsed). Then
// the poll and the floor again while a process beside them adds and removes
// links and addresses in the namespace as fast as it can, as a host starting
// and stopping containers does; "failed" is the share of polls that got no
// table.
// Two host shapes: 10, 100 and 1000 veth links that all have addresses,
// and 100 and 1000 of which only 5 have one, as on a container host where
// every container adds a link the monitor reads but never lists. Each shape's
// poll is measured beside its floor in the same run.
// Run as root: it makes a namespace for each shape, with veth links whose
// peer is up, and removes them at the end.

#include "lanmon/LanMonBase.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "bench/lanmon/StatsDumpFloor.h"

#ifdef KELVORA_BENCH_TICK
#include "platform/interfaces/Clock.h"
#include "app/SystemServices.h"
#include "app/TraficMonitor.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#endif

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A host shape: so many links, the first `Addressed` of them with an address.
struct TShape {
    int Links = 0;
    int Addressed = 0;
    auto operator<=>(const TShape &) const = default;
};
const TShape Shapes[] = {{10, 10}, {100, 100}, {1000, 1000}, {100, 5}, {1000, 5}};
std::map<TShape, std::string> Namespaces;
int HomeNs = -1;

TShape ShapeOf(const benchmark::State &state)
{
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

std::string NsName(TShape shape)
{
    return "kvb-" + std::to_string(shape.Links) + "-" + std::to_string(shape.Addressed) + "-"
        + std::to_string(getpid());
}

bool MakeNamespace(TShape shape)
{
    const int n = shape.Links;
    const std::string ns = NsName(shape), peers = ns + "-p";
    if (std::system(("ip netns add " + ns + " && ip netns add " + peers).c_str()) != 0)
        return false;
    const std::string batch = "/tmp/" + ns + ".batch";
    const std::string peerBatch = batch + "-p";
    FILE *f = std::fopen(batch.c_str(), "w");
    FILE *p = std::fopen(peerBatch.c_str(), "w");
    if (f) {
        for (int i = 0; i < n; ++i) {
            std::fprintf(f, "link add v%d type veth peer name p%d netns %s\n", i, i, peers.c_str());
            if (i < shape.Addressed)
                std::fprintf(f, "addr add 10.%d.%d.1/24 dev v%d\n", i / 250, i % 250, i);
            std::fprintf(f, "link set v%d up\n", i);
        }
        std::fclose(f);
    }
    // A link whose peer is down has no carrier: it is no connection.
    if (p) {
        for (int i = 0; i < n; ++i)
            std::fprintf(p, "link set p%d up\n", i);
        std::fclose(p);
    }
    const int rc = f && p ? std::system(("ip -n " + ns + " -batch " + batch + " && ip -n " + peers + " -batch "
                                         + peerBatch + " && ip -n " + ns + " link set lo up")
                                            .c_str())
                          : -1;
    std::remove(batch.c_str());
    std::remove(peerBatch.c_str());
    return rc == 0;
}

void RemoveNamespaces()
{
    for (const auto &[shape, ns] : Namespaces) {
        // A namespace that is already gone is what was wanted.
        std::string command = "ip netns del " + ns;
        command += "; ip netns del " + ns + "-p";
        const int rc = std::system(command.c_str());
        (void)rc;
    }
}

bool Enter(TShape shape)
{
    const int fd = open(("/var/run/netns/" + Namespaces[shape]).c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// The churn script in the namespace until the benchmark ends, once its
// first links are there.
class TChurn {
public:
    explicit TChurn(TShape shape)
    {
        const std::string ns = Namespaces[shape];
        const char *argv[] = {"bash", KELVORA_CHURN_SCRIPT, ns.c_str(), "0", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&FPid, "bash", &quiet, nullptr, const_cast<char **>(argv), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&quiet);
        // The script starts by clearing what an earlier run left: its first
        // round is under way once c0 is there again.
        for (int i = 0; FPid > 0 && i < 200 && if_nametoindex("c0") == 0; ++i)
            usleep(25 * 1000);
    }
    ~TChurn()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TChurn(const TChurn &) = delete;
    TChurn &operator=(const TChurn &) = delete;
    bool Running() const { return FPid > 0 && if_nametoindex("c0") != 0; }

private:
    pid_t FPid = -1;
};

void Floor(benchmark::State &state)
{
    kelvora::bench::TStatsDumpFloor floor;
    if (!floor.Opened()) {
        state.SkipWithError("no netlink socket");
        return;
    }
    int failed = 0;
    for (auto _ : state)
        failed += !floor.Run();
    state.counters["messages"] = benchmark::Counter(double(floor.Messages), benchmark::Counter::kAvgIterations);
    state.counters["failed"] = benchmark::Counter(failed, benchmark::Counter::kAvgIterations);
}

void Poll(benchmark::State &state)
{
    kelvora::TNetlinkIfTableSource source;
    kelvora::TLanMonitor monitor(source);
    kelvora::TLanMonConnectionInfo info;
    int listed = 0, failed = 0;
    for (auto _ : state) {
        monitor.Refresh();
        failed += monitor.GetCount() == 0;
        listed = 0;
        for (int i = 0; i < monitor.GetCount(); ++i)
            listed += monitor.GetConnectionInfo(i, info);
    }
    state.counters["connections"] = listed;
    state.counters["failed"] = benchmark::Counter(failed, benchmark::Counter::kAvgIterations);
}

// Runs `Measure` in the namespace of the benchmark's size, with the churn
// going on beside it when `Churning`.
template <void (*Measure)(benchmark::State &), bool Churning> void InNamespace(benchmark::State &state)
{
    const TShape shape = ShapeOf(state);
    if (!Enter(shape)) {
        state.SkipWithError("needs root and its namespaces");
        return;
    }
    std::optional<TChurn> churn;
    if (Churning) {
        churn.emplace(shape);
        if (!churn->Running()) {
            state.SkipWithError("the churn did not start");
            return;
        }
    }
    Measure(state);
}

constexpr auto BM_Floor = InNamespace<Floor, false>;
constexpr auto BM_Poll = InNamespace<Poll, false>;
constexpr auto BM_FloorChurn = InNamespace<Floor, true>;
constexpr auto BM_PollChurn = InNamespace<Poll, true>;

#ifdef KELVORA_BENCH_TICK
class TBenchClock : public kelvora::IClock {
public:
    mutable uint32_t Tick = 1000;
    uint32_t TickCount() const override { return Tick += 500; }
    int32_t Today() const override { return 46000; }
};

// One tick of the window: the poll and the accounting, and with the window
// shown the list brought up to date; with the window hidden, as in the tray,
// the poll and the accounting alone.
void Tick(benchmark::State &state, bool shown)
{
    if (!Enter(ShapeOf(state))) {
        state.SkipWithError("needs root and its namespaces");
        return;
    }
    QTemporaryDir dir;
    TBenchClock clock;
    const kelvora::TSystemServices system;
    kelvora::TMonitorServices services = system.Services();
    services.Clock = &clock;
    services.ExecutablePath = dir.filePath(QStringLiteral("kelvora"));
    kelvora::TTraficMonitor window(services);
    window.Timer()->stop();
    window.show();
    if (!shown)
        window.hide();
    for (auto _ : state)
        window.TimerTimer();
}

void BM_Tick(benchmark::State &state)
{
    Tick(state, true);
}

void BM_HiddenTick(benchmark::State &state)
{
    Tick(state, false);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    // A poll that fails says so in the "failed" counter; the source's own
    // warning for each change of error would bury the figures.
    setenv("QT_LOGGING_RULES", "kelvora.platform.warning=false", 1);
#ifdef KELVORA_BENCH_TICK
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_poll needs root to make its network namespaces\n");
        return 1;
    }
    HomeNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    for (const TShape shape : Shapes) {
        Namespaces[shape] = NsName(shape);
        if (!MakeNamespace(shape)) {
            std::fprintf(stderr, "could not make the namespace with %d links, %d with addresses\n", shape.Links,
                         shape.Addressed);
            RemoveNamespaces();
            return 1;
        }
    }
    // Each shape's figures side by side with its floor; the churn ones after
    // all the quiet ones, on the shapes whose links all have addresses. Two
    // seconds each under churn: several of its rounds. The arguments are the
    // links and how many of them have an address.
    for (const TShape shape : Shapes) {
        const std::vector<int64_t> args{shape.Links, shape.Addressed};
        const auto unit = benchmark::kMicrosecond;
        benchmark::RegisterBenchmark("BM_Floor", BM_Floor)->Args(args)->ArgNames({"links", "addressed"})->Unit(unit);
        benchmark::RegisterBenchmark("BM_Poll", BM_Poll)->Args(args)->ArgNames({"links", "addressed"})->Unit(unit);
#ifdef KELVORA_BENCH_TICK
        benchmark::RegisterBenchmark("BM_Tick", BM_Tick)->Args(args)->ArgNames({"links", "addressed"})->Unit(unit);
        benchmark::RegisterBenchmark("BM_HiddenTick", BM_HiddenTick)
            ->Args(args)
            ->ArgNames({"links", "addressed"})
            ->Unit(unit);
#endif
    }
    for (const TShape shape : Shapes) {
        if (shape.Addressed != shape.Links)
            continue;
        const std::vector<int64_t> args{shape.Links, shape.Addressed};
        benchmark::RegisterBenchmark("BM_FloorChurn", BM_FloorChurn)
            ->Args(args)
            ->ArgNames({"links", "addressed"})
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2);
        benchmark::RegisterBenchmark("BM_PollChurn", BM_PollChurn)
            ->Args(args)
            ->ArgNames({"links", "addressed"})
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2);
    }
    benchmark::RunSpecifiedBenchmarks();
    setns(HomeNs, CLONE_NEWNET);
    RemoveNamespaces();
    benchmark::Shutdown();
    return 0;
}
