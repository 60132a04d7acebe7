// One poll (Refresh plus every connection's record, link speeds included)
// and one whole tick (the list brought up to date as well), side by side with the floor:
// one bare netlink dump of links with 64-bit counters and of IPv4 addresses.
// Run as root: it makes namespaces with 10, 100 and 1000 veth links that
// have addresses, and removes them at the end.

#include "LanMonBase.h"
#include "NetlinkIfTableSource.h"

#ifdef KELVORA_BENCH_TICK
#include "Clock.h"
#include "TraficMonitor.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#endif

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const int Sizes[] = {10, 100, 1000};
std::map<int, std::string> Namespaces;
int HomeNs = -1;

std::string NsName(int n) { return "kvb-" + std::to_string(n) + "-" + std::to_string(getpid()); }

bool MakeNamespace(int n)
{
    const std::string ns = NsName(n), peers = ns + "-p";
    if (std::system(("ip netns add " + ns + " && ip netns add " + peers).c_str()) != 0)
        return false;
    const std::string batch = "/tmp/" + ns + ".batch";
    FILE *f = std::fopen(batch.c_str(), "w");
    if (!f)
        return false;
    for (int i = 0; i < n; ++i) {
        std::fprintf(f, "link add v%d type veth peer name p%d netns %s\n", i, i, peers.c_str());
        std::fprintf(f, "addr add 10.%d.%d.1/24 dev v%d\n", i / 250, i % 250, i);
        std::fprintf(f, "link set v%d up\n", i);
    }
    std::fclose(f);
    const int rc = std::system(("ip -n " + ns + " -batch " + batch + " && ip -n " + ns + " link set lo up").c_str());
    std::remove(batch.c_str());
    return rc == 0;
}

void RemoveNamespaces()
{
    for (const auto &[n, ns] : Namespaces) {
        // A namespace that is already gone is what was wanted.
        const int rc = std::system(("ip netns del " + ns + "; ip netns del " + ns + "-p").c_str());
        (void)rc;
    }
}

bool Enter(int n)
{
    const int fd = open(("/var/run/netns/" + Namespaces[n]).c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// The floor: a dump request and a read of every reply message, no parsing.
size_t BareDump(int sock, uint16_t type, uint8_t family, uint32_t seq, char *buf, size_t size)
{
    struct {
        nlmsghdr nh;
        ifinfomsg ifi; // same size as needed for both requests' first bytes
        char attrs[8];
    } req{};
    req.nh.nlmsg_type = type;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = seq;
    req.ifi.ifi_family = family;
    if (type == RTM_GETLINK) {
        // IFLA_EXT_MASK 0: links with their 64-bit counters, no per-VF data.
        auto *rta = reinterpret_cast<rtattr *>(req.attrs);
        rta->rta_type = IFLA_EXT_MASK;
        rta->rta_len = RTA_LENGTH(4);
        std::memset(RTA_DATA(rta), 0, 4);
        req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_ALIGN(rta->rta_len);
    } else {
        req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    }
    send(sock, &req, req.nh.nlmsg_len, 0);
    size_t messages = 0;
    for (;;) {
        ssize_t got = recv(sock, buf, size, 0);
        if (got <= 0)
            return messages;
        unsigned left = static_cast<unsigned>(got);
        for (auto *nh = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left)) {
            if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR)
                return messages;
            ++messages;
        }
    }
}

void BM_BareDump(benchmark::State &state)
{
    if (!Enter(static_cast<int>(state.range(0)))) {
        state.SkipWithError("needs root and its namespaces");
        return;
    }
    const int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    static char buf[32768];
    uint32_t seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareDump(sock, RTM_GETLINK, AF_UNSPEC, ++seq, buf, sizeof buf));
        benchmark::DoNotOptimize(BareDump(sock, RTM_GETADDR, AF_INET, ++seq, buf, sizeof buf));
    }
    close(sock);
}

void BM_Poll(benchmark::State &state)
{
    if (!Enter(static_cast<int>(state.range(0)))) {
        state.SkipWithError("needs root and its namespaces");
        return;
    }
    kelvora::TNetlinkIfTableSource source;
    kelvora::TLanMonitor monitor(source);
    kelvora::TLanMonConnectionInfo info;
    int listed = 0;
    for (auto _ : state) {
        monitor.Refresh();
        listed = 0;
        for (int i = 0; i < monitor.GetCount(); ++i)
            listed += monitor.GetConnectionInfo(i, info);
    }
    state.counters["connections"] = listed;
}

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
    if (!Enter(static_cast<int>(state.range(0)))) {
        state.SkipWithError("needs root and its namespaces");
        return;
    }
    QTemporaryDir dir;
    kelvora::TNetlinkIfTableSource source;
    TBenchClock clock;
    kelvora::TMonitorServices services;
    services.IfSource = &source;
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

BENCHMARK(BM_BareDump)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Poll)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
#ifdef KELVORA_BENCH_TICK
BENCHMARK(BM_Tick)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HiddenTick)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
#endif

int main(int argc, char **argv)
{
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
    for (int n : Sizes) {
        Namespaces[n] = NsName(n);
        if (!MakeNamespace(n)) {
            std::fprintf(stderr, "could not make the namespace with %d links\n", n);
            RemoveNamespaces();
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    setns(HomeNs, CLONE_NEWNET);
    RemoveNamespaces();
    benchmark::Shutdown();
    return 0;
}
