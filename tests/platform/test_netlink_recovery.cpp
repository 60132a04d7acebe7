// The source on a host whose tables change faster than it listens, and on
// one that refuses it sockets: it must read the tables anew, say what fails
// once, and say when it works again.

#include "lanmon/DisplayText.h"
#include "lanmon/LanMonBase.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "tests/fakes/NetworkNamespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Runs the netlink source inside separate network namespaces and checks both the tables it returns
// and the lines it logs. A test changes the interfaces or uses up the file descriptors, polls the
// source, and compares the outcome with iproute2 or with the lines collected here. The list is
// global because a Qt message handler is a plain function with no state of its own. The handler,
// the filter rules and the descriptors belong to the whole process, so these tests must not run
// side by side in one process.
std::vector<std::string> Logged;

// Keeps lines of the platform category only. The category may be null and is tested first, because
// building a std::string from null is undefined.
void Capture(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (context.category && std::string(context.category) == "kelvora.platform")
        Logged.push_back(text.toStdString());
}

class NetlinkRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RunningAsRoot())
            GTEST_SKIP() << "needs root to make network namespaces (CI runs as root)";
        Logged.clear();
        FPrevious = qInstallMessageHandler(Capture);
        QLoggingCategory::setFilterRules(QStringLiteral("kelvora.platform.debug=true"));
    }
    void TearDown() override
    {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
    }

    // The addresses of links that are up, as iproute2 reads them.
    static std::set<std::string> AddressesByIproute2(TNetworkNamespace &ns)
    {
        std::set<std::string> result;
        const auto links =
            QJsonDocument::fromJson(QByteArray::fromStdString(ns.Output("ip -j -4 addr show up"))).array();
        for (const auto &link : links) {
            const QString state = link.toObject()["operstate"].toString();
            // Loopback reports UNKNOWN even while it works, so that state counts as up. Links that
            // are set up but have no carrier are left out.
            if (state != "UP" && state != "UNKNOWN")
                continue;
            for (const auto &info : link.toObject()["addr_info"].toArray())
                result.insert(info.toObject()["local"].toString().toStdString());
        }
        return result;
    }

    // Returns a set, so row order does not matter in the comparison. The fatal gtest assertions
    // cannot be used in a function that returns a value, hence the second test of `rows` before it
    // is dereferenced.
    static std::set<std::string> AddressesBySource(TNetlinkIfTableSource &source)
    {
        std::set<std::string> result;
        const auto rows = source.ReadIpAddrTable();
        EXPECT_TRUE(rows) << rows.Error().Text();
        if (rows)
            for (const TIpAddrRow &row : *rows)
                result.insert(IpToStr(row.Addr).toStdString());
        return result;
    }

    // Stays null when SetUp skips. TearDown still runs then, and installing a null handler simply
    // restores Qt's default one.
    QtMessageHandler FPrevious = nullptr;
};

TEST_F(NetlinkRecovery, AfterLostAnnouncementsTheNextPollReadsTheTablesAnew)
{
    TNetworkNamespace ns("lost");
    ASSERT_EQ(ns.Exec("ip link add va type veth peer name vb"), 0);
    ns.Exec("ip link set va up");
    ns.Exec("ip link set vb up");
    // A netlink socket belongs to the namespace it was opened in, so the source is made and first
    // read between Enter and Leave. Its sockets then keep listening there after the test has left.
    ns.Enter();
    TNetlinkIfTableSource source;
    ASSERT_TRUE(source.ReadIfTable());
    ns.Leave();

    // Far more announcements than a socket's queue holds, while nobody reads.
    std::string batch;
    for (int i = 0; i < 6000; ++i)
        batch += "addr add 10." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250) + ".1/32 dev va\n";
    // Takes the even ones away again, so a table that missed either additions or removals differs
    // from the real one.
    for (int i = 0; i < 6000; i += 2)
        batch += "addr del 10." + std::to_string(20 + i / 250) + "." + std::to_string(i % 250) + ".1/32 dev va\n";
    const std::string file = "/tmp/kelvora-lost-" + std::to_string(getpid());
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(batch.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(ns.Exec("ip -batch " + file), 0);
    std::remove(file.c_str());

    ASSERT_TRUE(source.ReadIfTable());
    const auto expected = AddressesByIproute2(ns);
    // The 3000 odd-numbered addresses remain, and the one more does not come from the batch.
    EXPECT_EQ(expected.size(), 3000u + 1);
    EXPECT_EQ(AddressesBySource(source), expected);
    bool reloaded = false;
    for (const std::string &line : Logged)
        reloaded = reloaded || line.find("No buffer space available") != std::string::npos;
    EXPECT_TRUE(reloaded) << "the queue never overflowed: the test shows nothing";
}

TEST_F(NetlinkRecovery, AFailingPollIsLoggedOnceAndItsEndOnce)
{
    TNetworkNamespace ns("nofd");
    ns.Enter();
    TNetlinkIfTableSource source;
    // No file descriptors left: the sockets cannot be opened.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    std::vector<int> spent;
    // Opens until the first failure, which is the process reaching its descriptor limit.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        spent.push_back(fd);
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_FALSE(source.ReadIfTable());
    // The descriptors must be given back before the next polls, which need them to open sockets.
    for (const int fd : spent)
        close(fd);
    EXPECT_TRUE(source.ReadIfTable());
    // A second success, to show that the recovery is not announced again.
    EXPECT_TRUE(source.ReadIfTable());
    ns.Leave();

    std::vector<std::string> warnings;
    // Notices of tables being read anew are set aside. Five failed polls and two good ones must
    // leave exactly two other lines.
    for (const std::string &line : Logged)
        if (line.find("anew") == std::string::npos)
            warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(Logged);
    EXPECT_NE(warnings[0].find("Too many open files"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("read again"), std::string::npos) << warnings[1];
}

} // namespace
