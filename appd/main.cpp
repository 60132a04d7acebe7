// kelvora-appd: counts every application's traffic with BPF programs at the
// root of the cgroup hierarchy and tells each local user their own counts on
// a Unix socket.

#include "appd/AppTotals.h"
#include "appd/AppTrafficCounter.h"
#include "appd/AppdServer.h"
#include "appd/CgroupMount.h"
#include "appd/CgroupPaths.h"

#include <QLoggingCategory>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAppd, "kelvora.appd")

namespace {

constexpr const char *DefaultSocket = "/run/kelvora/appd.sock";
// Folds (about a second each) without a byte before a key is removed from
// the kernel's map.
constexpr int IdleFoldsBeforeRemoval = 3;

void PrintUsage(FILE *to)
{
    std::fprintf(to,
                 "Usage: kelvora-appd [--socket PATH]\n"
                 "Counts the traffic of every application and answers on PATH (default %s).\n",
                 DefaultSocket);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace kelvora::appd;
    std::string socketPath = DefaultSocket;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            qCCritical(lcAppd, "unknown option '%s'", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }

    // The stopSignals end the loop through a descriptor it polls, never in the
    // middle of a write.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        qCCritical(lcAppd, "signalfd: %s", std::strerror(errno));
        return 1;
    }

    const std::optional<std::string> mount = FindOwnCgroup2Mount();
    if (!mount) {
        qCCritical(lcAppd, "no cgroup v2 hierarchy is mounted");
        return 1;
    }
    std::string error;
    const std::unique_ptr<TAppTrafficCounter> counter = TAppTrafficCounter::Attach(*mount, error);
    if (!counter) {
        qCCritical(lcAppd, "%s", error.c_str());
        return 1;
    }
    std::string ids;
    for (const uint32_t id : counter->ProgramIds())
        ids += (ids.empty() ? "" : " ") + std::to_string(id);
    qCInfo(lcAppd, "counting at %s with programs %s", mount->c_str(), ids.c_str());

    uint64_t instance = 0;
    if (getrandom(&instance, sizeof instance, 0) != sizeof instance)
        instance = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^ uint64_t(getpid());

    TCgroupPaths paths(*mount);
    TAppTotals totals;
    std::vector<TKeyCounts> counts;
    auto lastFold = std::chrono::steady_clock::time_point();
    bool readFailed = false;
    const auto fold = [&] {
        std::string readError;
        if (!counter->Read(counts, readError)) {
            if (!readFailed)
                qCWarning(lcAppd, "%s", readError.c_str());
            readFailed = true;
            return;
        }
        readFailed = false;
        paths.Refresh();
        totals.Fold(counts, [&paths](uint64_t id) { return paths.PathOf(id); });
        // Keys that stopped counting make room for new ones: the sockets of
        // processes that have ended.
        totals.Forget(counter->Forget(totals.IdleKeys(IdleFoldsBeforeRemoval)));
        lastFold = std::chrono::steady_clock::now();
    };
    const auto rows = [&](std::optional<uint32_t> uid) {
        // A client reading once a second gets counts of that moment.
        if (std::chrono::steady_clock::now() - lastFold > std::chrono::milliseconds(100))
            fold();
        return totals.Rows(uid);
    };

    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    if (!folder.empty() && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        qCWarning(lcAppd, "cannot make %s: %s", folder.c_str(), std::strerror(errno));
    TAppdServer server(socketPath, instance, rows);
    if (!server.Listen(error)) {
        qCCritical(lcAppd, "%s", error.c_str());
        return 1;
    }
    qCInfo(lcAppd, "answering on %s", socketPath.c_str());
    if (!server.Run(signalFd, fold, error)) {
        qCCritical(lcAppd, "%s", error.c_str());
        return 1;
    }
    qCInfo(lcAppd, "stopped; the programs are detached");
    return 0;
}
