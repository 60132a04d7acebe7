// The live connection list's model without a window: Qt's model checks
// through polls, sorts and interfaces that come and go, and the sort rule
// across clicks and polls.

#include "tests/app/lists/CheckedModel.h"
#include "app/lists/ConnectionListModel.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "tests/fakes/QStringPrinter.h"

#include <QPersistentModelIndex>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// One interface of a snapshot: its index there, its interface index, its
// address and its counts.
TConnectionRow Connection(int index, uint32_t ifIndex, const char *ip, int64_t in = 0, int64_t out = 0)
{
    TConnectionRow row;
    row.Index = index;
    row.Info.IfIndex = ifIndex;
    row.Info.Address = Ip(ip);
    row.Info.InOctets = in;
    row.Info.OutOctets = out;
    row.Info.TypeName = QStringLiteral("Ethernet");
    row.Info.SpeedText = QStringLiteral("95.37 Mb/sec");
    return row;
}

QStringList Captions(const TConnectionListModel &model)
{
    QStringList captions;
    for (int i = 0; i < model.rowCount(); ++i)
        captions << model.index(i, 0).data().toString();
    return captions;
}

TEST(ConnectionListModel, PassesQtsChecksThroughPollsSortsAndChanges)
{
    TConnectionListModel model;
    TCheckedModel checked(&model);
    model.Update({Connection(0, 1, "127.0.0.1", 100), Connection(2, 3, "192.168.0.10", 200)});
    ASSERT_EQ(Captions(model), QStringList({"127.0.0.1", "192.168.0.10"}));
    EXPECT_EQ(model.index(1, 0).data(TConnectionListModel::SnapshotIndexRole).toInt(), 2);
    EXPECT_EQ(model.index(1, 2).data().toString(), "200 b");

    const QPersistentModelIndex lan = model.index(1, 3);
    model.Update({Connection(0, 1, "127.0.0.1", 150), Connection(2, 3, "192.168.0.10", 200)});
    model.SortBy(2, Qt::AscendingOrder);
    model.Update({Connection(0, 1, "127.0.0.1", 900), Connection(2, 3, "192.168.0.10", 250)});
    EXPECT_EQ(Captions(model), QStringList({"192.168.0.10", "127.0.0.1"}));
    EXPECT_EQ(lan.row(), 0) << "an index follows its interface";
    EXPECT_EQ(lan.column(), 3);

    // An interface comes, one goes, the type changes; a sort back to
    // snapshot order and an unreadable table.
    model.Update(
        {Connection(0, 1, "127.0.0.1", 900), Connection(1, 2, "10.0.0.5"), Connection(2, 3, "192.168.0.10", 250)});
    EXPECT_EQ(Captions(model), QStringList({"10.0.0.5", "192.168.0.10", "127.0.0.1"}));
    model.SortBy(0, Qt::DescendingOrder);
    EXPECT_EQ(Captions(model), QStringList({"192.168.0.10", "127.0.0.1", "10.0.0.5"}));
    TConnectionRow renamed = Connection(1, 2, "10.0.0.6");
    renamed.Info.TypeName = QStringLiteral("Wireless");
    model.Update({Connection(0, 1, "127.0.0.1", 900), renamed});
    EXPECT_EQ(Captions(model), QStringList({"127.0.0.1", "10.0.0.6"}));
    EXPECT_EQ(model.index(1, 1).data().toString(), "Wireless (95.37 Mb/sec)");
    model.SortBy(-1, Qt::AscendingOrder);
    model.Update({renamed, Connection(0, 1, "127.0.0.1", 900)});
    EXPECT_EQ(Captions(model), QStringList({"10.0.0.6", "127.0.0.1"}));
    model.Update({});
    EXPECT_EQ(model.rowCount(), 0);
}

// A list of four interfaces whose received counts tie in pairs; the user
// clicks columns, then a poll may bring new counts.
struct TLiveSortCase {
    const char *name;
    std::vector<std::pair<int, Qt::SortOrder>> clicks;
    std::vector<int64_t> nextReceived; // the poll after the clicks; empty: the same counts
    QStringList order;
};

void PrintTo(const TLiveSortCase &c, std::ostream *os)
{
    *os << c.name;
}

class LiveListSort : public ::testing::TestWithParam<TLiveSortCase> {};

TEST_P(LiveListSort, FollowsTheRuleAcrossClicksAndPolls)
{
    const TLiveSortCase &c = GetParam();
    const char *const ips[] = {"10.0.0.3", "10.0.0.10", "10.0.0.2", "10.0.0.1"};
    const auto snapshot = [&ips](const std::vector<int64_t> &received) {
        TMonitorSnapshot rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back(Connection(i, uint32_t(i + 1), ips[i], received[size_t(i)], 1000 - i));
        return rows;
    };
    TConnectionListModel model;
    TCheckedModel checked(&model);
    model.Update(snapshot({5, 7, 5, 7}));
    for (const auto &[column, order] : c.clicks)
        model.SortBy(column, order);
    model.Update(snapshot(c.nextReceived.empty() ? std::vector<int64_t>{5, 7, 5, 7} : c.nextReceived));
    EXPECT_EQ(Captions(model), c.order);
    model.Update(snapshot(c.nextReceived.empty() ? std::vector<int64_t>{5, 7, 5, 7} : c.nextReceived));
    EXPECT_EQ(Captions(model), c.order) << "a quiet poll keeps the order";
}

constexpr Qt::SortOrder Up = Qt::AscendingOrder;
constexpr Qt::SortOrder Down = Qt::DescendingOrder;

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveListSort,
    ::testing::Values(
        TLiveSortCase{"SnapshotOrderUntilAClick", {}, {}, {"10.0.0.3", "10.0.0.10", "10.0.0.2", "10.0.0.1"}},
        TLiveSortCase{"AddressesByTheirNumbers", {{0, Up}}, {}, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.10"}},
        TLiveSortCase{"AddressesDescending", {{0, Down}}, {}, {"10.0.0.10", "10.0.0.3", "10.0.0.2", "10.0.0.1"}},
        TLiveSortCase{"SentByCount", {{3, Up}}, {}, {"10.0.0.1", "10.0.0.2", "10.0.0.10", "10.0.0.3"}},
        TLiveSortCase{"TiesAsShownAscending", {{2, Up}}, {}, {"10.0.0.3", "10.0.0.2", "10.0.0.10", "10.0.0.1"}},
        TLiveSortCase{"TiesAsShownDescending", {{2, Down}}, {}, {"10.0.0.10", "10.0.0.1", "10.0.0.3", "10.0.0.2"}},
        // Ties keep the order the address sort gave them, not the snapshot's.
        TLiveSortCase{
            "TiesAsShownAfterAnotherColumn", {{0, Up}, {2, Up}}, {}, {"10.0.0.2", "10.0.0.3", "10.0.0.1", "10.0.0.10"}},
        TLiveSortCase{"TiesAsShownAfterAnotherColumnDescending",
                      {{0, Up}, {2, Down}},
                      {},
                      {"10.0.0.1", "10.0.0.10", "10.0.0.2", "10.0.0.3"}},
        // A poll whose counts move rows re-sorts; the rows that still tie
        // stay as they were shown.
        TLiveSortCase{"APollReSortsTiesAsShown",
                      {{0, Up}, {2, Up}},
                      {5, 7, 6, 7},
                      {"10.0.0.3", "10.0.0.2", "10.0.0.1", "10.0.0.10"}},
        TLiveSortCase{"APollReSortsTiesAsShownDescending",
                      {{0, Up}, {2, Down}},
                      {5, 4, 5, 7},
                      {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.10"}},
        TLiveSortCase{
            "BackToSnapshotOrder", {{0, Up}, {-1, Up}}, {}, {"10.0.0.3", "10.0.0.10", "10.0.0.2", "10.0.0.1"}}),
    [](const ::testing::TestParamInfo<TLiveSortCase> &info) { return std::string(info.param.name); });

// What a view hears of a tick: each dataChanged as "row,column-row,column",
// and any other change by name.
struct TChangeLog {
    explicit TChangeLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b) {
            Heard << QStringLiteral("%1,%2-%3,%4").arg(a.row()).arg(a.column()).arg(b.row()).arg(b.column());
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { Heard << QStringLiteral("reset"); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { Heard << QStringLiteral("layout"); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { Heard << QStringLiteral("inserted"); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { Heard << QStringLiteral("removed"); });
    }
    QStringList Take() { return std::exchange(Heard, {}); }
    QStringList Heard;
};

// A quiet host's tick: most rows unchanged, a few counts grown. The rows
// stay where they are, a kept index (the view's selection) with them, and
// only the cells whose text changed are reported, each run of neighbouring
// rows once.
TEST(ConnectionListModel, ATickReportsOnlyTheCellsWhoseTextChanged)
{
    const auto snapshot = [](std::vector<int64_t> in, std::vector<int64_t> out, int firstIndex = 0) {
        const char *const ips[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
        TMonitorSnapshot rows;
        for (int i = 0; i < 5; ++i)
            rows.push_back(Connection(firstIndex + i, uint32_t(i + 1), ips[i], in[size_t(i)], out[size_t(i)]));
        return rows;
    };
    TConnectionListModel model;
    TCheckedModel checked(&model);
    model.Update(snapshot({100, 100, 100, 100, 100}, {2000, 2000, 2000, 2000, 2000}));
    const QPersistentModelIndex selected = model.index(2, 0);
    TChangeLog log(model);

    // 2000 and 2001 bytes both read "1.95 Kb": nothing to tell of row 4.
    model.Update(snapshot({100, 200, 100, 300, 100}, {2000, 2000, 2000, 2000, 2001}));
    EXPECT_EQ(log.Take(), QStringList({"1,2-1,2", "3,2-3,2"}));
    EXPECT_EQ(model.index(1, 2).data().toString(), "200 b");
    EXPECT_EQ(model.index(4, 3).data().toString(), "1.95 Kb");
    EXPECT_EQ(selected.row(), 2);

    model.Update(snapshot({100, 200, 100, 300, 100}, {2000, 2000, 2000, 2000, 2001}));
    EXPECT_EQ(log.Take(), QStringList()) << "a quiet tick tells nothing";

    // Neighbouring rows, one column each: one report over both columns.
    model.Update(snapshot({100, 200, 150, 300, 100}, {2000, 2000, 2000, 5000, 2001}));
    EXPECT_EQ(log.Take(), QStringList({"2,2-3,3"}));

    // An interface before them in the snapshot went away: the rows point at
    // other snapshot rows now, which column 0 carries.
    model.Update(snapshot({100, 200, 150, 300, 100}, {2000, 2000, 2000, 5000, 2001}, 1));
    EXPECT_EQ(log.Take(), QStringList({"0,0-4,0"}));
    EXPECT_EQ(model.index(4, 0).data(TConnectionListModel::SnapshotIndexRole).toInt(), 5);

    // Sorted by what was sent, a change of what was received moves nothing;
    // a change of what was sent that passes another row moves the rows.
    model.SortBy(3, Qt::DescendingOrder);
    ASSERT_EQ(Captions(model), QStringList({"10.0.0.4", "10.0.0.5", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    log.Take();
    model.Update(snapshot({100, 200, 150, 300, 7000}, {2000, 2000, 2000, 5000, 2001}, 1));
    EXPECT_EQ(log.Take(), QStringList({"1,2-1,2"}));
    EXPECT_EQ(selected.row(), 4);
    model.Update(snapshot({100, 200, 150, 300, 7000}, {2000, 2000, 9000, 5000, 2001}, 1));
    EXPECT_EQ(Captions(model), QStringList({"10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(selected.row(), 0) << "the kept index follows its interface";
    EXPECT_EQ(model.index(0, 3).data().toString(), "8.79 Kb");
    log.Take();

    // An interface goes and another comes between two ticks: the list is
    // made afresh, in the order chosen, and the next quiet tick is quiet.
    TMonitorSnapshot changed = snapshot({100, 200, 150, 300, 7000}, {2000, 2000, 9000, 5000, 2001}, 1);
    changed.erase(changed.begin() + 1);
    changed.push_back(Connection(9, 9, "10.0.0.9", 0, 4000));
    model.Update(changed);
    EXPECT_EQ(Captions(model), QStringList({"10.0.0.3", "10.0.0.4", "10.0.0.9", "10.0.0.5", "10.0.0.1"}));
    EXPECT_EQ(log.Take(), QStringList({"reset"}));
    model.Update(changed);
    EXPECT_EQ(log.Take(), QStringList());
}

TEST(ConnectionListModel, ANewInterfaceGoesAfterTheRowsItTies)
{
    TConnectionListModel model;
    TCheckedModel checked(&model);
    model.Update({Connection(0, 1, "10.0.0.2", 5), Connection(1, 2, "10.0.0.1", 5)});
    model.SortBy(0, Qt::AscendingOrder);
    model.SortBy(2, Qt::AscendingOrder);
    ASSERT_EQ(Captions(model), QStringList({"10.0.0.1", "10.0.0.2"}));
    model.Update({Connection(0, 3, "10.0.0.0", 5), Connection(1, 1, "10.0.0.2", 5), Connection(2, 2, "10.0.0.1", 5)});
    EXPECT_EQ(Captions(model), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.0"}));
}

} // namespace
