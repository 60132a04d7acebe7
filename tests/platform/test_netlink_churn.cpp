// The interface tables on a busy host: hundreds of links while others come
// and go as fast as iproute2 makes them. A dump that a change interrupts must
// cost at most the polls it spans: once the changes stop, the tables are
// whole again within two polls, as iproute2 reads them.

#include "lanmon/DisplayText.h"
#include "lanmon/LanMonBase.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "tests/fakes/NetworkNamespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

extern char **environ;

using namespace kelvora;
using namespace kelvora::testing;

namespace {

constexpr int LinkPairs = 600;
constexpr int ChurnSeconds = 3;

// Links by index and name, and IPv4 addresses by index: what the two tables
// must hold. An address counts only on a link that is up or whose state the
// driver does not tell (loopback): a link without carrier is no connection.
struct TTables {
    std::set<std::pair<uint32_t, std::string>> Links;
    std::set<std::pair<uint32_t, QString>> Addresses;
    bool operator==(const TTables &) const = default;
};

QJsonArray Json(const TNetworkNamespace &ns, const std::string &command)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(ns.Output(command))).array();
}

TTables KernelTables(const TNetworkNamespace &ns)
{
    TTables t;
    for (const auto &v : Json(ns, "ip -j link show")) {
        const QJsonObject link = v.toObject();
        t.Links.emplace(link["ifindex"].toInteger(), link["ifname"].toString().toStdString());
    }
    for (const auto &v : Json(ns, "ip -j -4 addr show")) {
        const QJsonObject link = v.toObject();
        const QString state = link["operstate"].toString();
        if (state != "UP" && state != "UNKNOWN")
            continue;
        for (const auto &a : link["addr_info"].toArray())
            t.Addresses.emplace(link["ifindex"].toInteger(), a.toObject()["local"].toString());
    }
    return t;
}

// One poll: both tables, or what kept either from being read.
std::optional<TTables> SourceTables(IIfTableSource &source, std::string &error)
{
    const auto links = source.ReadIfTable();
    const auto addresses = source.ReadIpAddrTable();
    if (!links || !addresses) {
        error = !links ? links.Error().Text() : addresses.Error().Text();
        return std::nullopt;
    }
    TTables t;
    for (const TIfRow &row : *links)
        t.Links.emplace(row.Index, row.Descr);
    for (const TIpAddrRow &row : *addresses)
        t.Addresses.emplace(row.Index, IpToStr(row.Addr));
    return t;
}

std::string Text(const std::string &s)
{
    return s;
}
std::string Text(const QString &s)
{
    return s.toStdString();
}

template <class Set> void Differences(std::ostream &out, const char *what, const Set &kernel, const Set &source)
{
    int shown = 0;
    auto show = [&](const char *how, const auto &entry) {
        if (++shown <= 8)
            out << "  " << what << ' ' << how << ": " << entry.first << ' ' << Text(entry.second) << '\n';
    };
    for (const auto &e : kernel)
        if (!source.count(e))
            show("missing", e);
    for (const auto &e : source)
        if (!kernel.count(e))
            show("extra", e);
    if (shown > 8)
        out << "  ... " << shown - 8 << " more " << what << " differences\n";
}

// The program's 500 ms tick, kept on the clock rather than after each poll.
class TTicks {
public:
    TTicks() { clock_gettime(CLOCK_MONOTONIC, &FNext); }
    void Wait()
    {
        FNext.tv_nsec += 500'000'000;
        if (FNext.tv_nsec >= 1'000'000'000) {
            FNext.tv_nsec -= 1'000'000'000;
            ++FNext.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &FNext, nullptr) == EINTR) {
        }
    }

private:
    timespec FNext{};
};

// The churn script running beside the test; stopped if the test ends first.
class TChurn {
public:
    TChurn(const std::string &ns, int seconds)
    {
        const std::string time = std::to_string(seconds);
        const char *argv[] = {"bash", KELVORA_CHURN_SCRIPT, ns.c_str(), time.c_str(), nullptr};
        if (posix_spawnp(&FPid, "bash", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            FPid = -1;
    }
    ~TChurn()
    {
        if (FPid > 0 && !Finished()) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TChurn(const TChurn &) = delete;
    TChurn &operator=(const TChurn &) = delete;

    bool Started() const { return FPid > 0; }
    bool Finished()
    {
        if (FDone)
            return true;
        int status = 0;
        FDone = waitpid(FPid, &status, WNOHANG) == FPid;
        return FDone;
    }

private:
    pid_t FPid = -1;
    bool FDone = false;
};

std::string Batch(const std::string &text)
{
    static int n = 0;
    const std::string name = "/tmp/kvt-churn-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    if (FILE *f = std::fopen(name.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return name;
}

TEST(NetlinkChurn, TablesAreWholeAgainWithinTwoPollsAfterLinksAndAddressesChurn)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to make network namespaces (CI runs as root)";
    TNetworkNamespace ns("churn");
    TNetworkNamespace peers("churnp");
    // Most links have an address; some are down, some have a peer that is
    // down, so every kind of link is in the dumps.
    std::ostringstream links, ends;
    for (int i = 0; i < LinkPairs; ++i) {
        links << "link add v" << i << " type veth peer name p" << i << " netns " << peers.Name() << '\n';
        if (i % 3)
            links << "addr add 10." << i / 250 << '.' << i % 250 << ".1/24 dev v" << i << '\n';
        if (i % 7)
            links << "link set v" << i << " up\n";
        if (i % 10)
            ends << "link set p" << i << " up\n";
    }
    const std::string linkBatch = Batch(links.str()), endBatch = Batch(ends.str());
    const int madeLinks = ns.Exec("ip -batch " + linkBatch);
    const int madeEnds = peers.Exec("ip -batch " + endBatch);
    std::remove(linkBatch.c_str());
    std::remove(endBatch.c_str());
    ASSERT_EQ(madeLinks, 0);
    ASSERT_EQ(madeEnds, 0);

    ns.Enter();
    TNetlinkIfTableSource source;
    std::string error;
    TTicks ticks;
    ASSERT_TRUE(SourceTables(source, error)) << "before the churn: " << error;

    int polls = 0, failed = 0;
    {
        TChurn churn(ns.Name(), ChurnSeconds);
        ASSERT_TRUE(churn.Started());
        for (int i = 0; i < 4 * ChurnSeconds + 20 && !churn.Finished(); ++i) {
            ticks.Wait();
            ++polls;
            failed += !SourceTables(source, error);
        }
        ASSERT_TRUE(churn.Finished()) << "the churn did not end";
    }
    std::cout << polls << " polls during the churn, " << failed << " failed\n";

    // Links brought up during the churn may still change state a little
    // later (the kernel settles carrier and operstate on a work queue): a
    // poll counts only when iproute2 sees the same before and after it.
    int settled = 0;
    std::string last;
    for (int i = 0; i < 20 && settled < 2; ++i) {
        ticks.Wait();
        const TTables before = KernelTables(ns);
        const auto read = SourceTables(source, error);
        if (KernelTables(ns) != before)
            continue;
        ++settled;
        if (read && *read == before) {
            ns.Leave();
            std::cout << "whole again at settled poll " << settled << '\n';
            return;
        }
        std::ostringstream out;
        if (!read) {
            out << "the poll failed: " << error << '\n';
        } else {
            Differences(out, "link", before.Links, read->Links);
            Differences(out, "address", before.Addresses, read->Addresses);
        }
        last = out.str();
    }
    ns.Leave();
    ASSERT_EQ(settled, 2) << "the links did not settle after the churn";
    FAIL() << "two polls after the churn the tables are not whole; the second:\n" << last;
}

} // namespace
