// The archive list's model without a window: Qt's model checks through
// fills, sorts and refreshes, the sort rule by column and direction with the
// totals row last, and a list that follows its records as they count on.

#include "app/lists/ArchiveListModel.h"
#include "tests/app/lists/CheckedModel.h"
#include "platform/interfaces/DayNumber.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "lanmon/DisplayText.h"
#include "tests/fakes/QStringPrinter.h"
#include "stats/TraficStatistic.h"
#include "stats/TraficStatisticManager.h"

#include <QDate>
#include <QFont>
#include <QLocale>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

struct TRecord {
    const char *ip;
    QDate day;
    int64_t received;
    int64_t sent;
    double duration;
};

class ArchiveListModel : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }

    void Add(const std::vector<TRecord> &records)
    {
        for (const TRecord &r : records) {
            TTraficStatistic *stat = manager.Add();
            stat->IP = Ip(r.ip);
            stat->Date = DayNumberOf(r.day);
            stat->Received = r.received;
            stat->Sent = r.sent;
            stat->Duration = r.duration;
        }
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < model.rowCount(); ++i)
            texts << model.index(i, column).data().toString();
        return texts;
    }
    static double Day(const QDate &date) { return DayNumberOf(date); }

    TFakeClock clock;
    TTraficStatisticManager manager{clock};
    TArchiveListModel model;
};

const QDate Nov16(2011, 11, 16);
const QDate Nov17(2011, 11, 17);

TEST_F(ArchiveListModel, PassesQtsChecksThroughFillsAndSorts)
{
    TCheckedModel checked(&model);
    Add({{"10.0.0.9", Nov16, 1536, 3221225472ll, 3661.0},
         {"10.0.0.10", Nov16, 512, 0, 59.0},
         {"10.0.0.9", Nov17, 0, 2048, 23 * 3600.0}});
    model.Fill(manager, Day(Nov16), Day(Nov16));
    ASSERT_EQ(Column(1), QStringList({"10.0.0.9", "10.0.0.10", ""}));
    EXPECT_EQ(Column(0), QStringList({"2011.11.16", "2011.11.16", "Итого"}));
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "512 b", "2.00 Kb"}));
    EXPECT_EQ(Column(4).last(), "01:02:00");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Отправлено");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::InitialSortOrderRole).value<Qt::SortOrder>(), Qt::AscendingOrder);

    const QModelIndex totals = model.index(2, 0);
    EXPECT_TRUE(totals.data(TArchiveListModel::TotalsRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(TArchiveListModel::TotalsRole).toBool());
    EXPECT_FALSE(totals.flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.index(0, 4).flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(totals.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.index(0, 0).data(Qt::FontRole).isValid());

    const QPersistentModelIndex first = model.index(0, 2);
    model.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.10", "10.0.0.9", ""}));
    EXPECT_EQ(first.row(), 1) << "an index follows its row";
    model.sort(2, Qt::DescendingOrder);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.9", "10.0.0.10", ""}));
    // A refill keeps the order chosen, a sort to no column keeps the rows.
    model.Fill(manager, Day(Nov16), Day(Nov17));
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "512 b", "0 b", "2.00 Kb"}));
    model.sort(-1, Qt::AscendingOrder);
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "512 b", "0 b", "2.00 Kb"}));
    model.Fill(manager, Day(Nov16), Day(Nov17));
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "512 b", "0 b", "2.00 Kb"}));
    // A period without records: the totals alone.
    model.Fill(manager, Day(Nov17) + 1, Day(Nov17) + 1);
    EXPECT_EQ(Column(0), QStringList({"Итого"}));
    EXPECT_TRUE(model.ListedRows().empty());
}

// Records whose values tie in pairs, and whose texts would sort otherwise:
// "1.12 Gb" before "866 b", "10.0.0.10" before "10.0.0.9", and a totals row
// whose sums would go first in one direction or the other.
struct TArchiveSortCase {
    const char *name;
    std::vector<std::pair<int, Qt::SortOrder>> clicks;
    QStringList order; // addresses; the totals row is last in every case
    // After a refill, when not the same: the rows are listed afresh in the
    // records' order and sorted by the last column chosen.
    QStringList refilled = {};
};

void PrintTo(const TArchiveSortCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArchiveListSort : public ArchiveListModel, public ::testing::WithParamInterface<TArchiveSortCase> {};

TEST_P(ArchiveListSort, FollowsTheRuleWithTheTotalsLast)
{
    const TArchiveSortCase &c = GetParam();
    TCheckedModel checked(&model);
    Add({{"10.0.0.10", Nov17, 866, 5000, 59.0},
         {"10.0.0.9", Nov16, 1202590843, 100, 3661.0},
         {"192.168.100.200", Nov17, 866, 100, 600.0},
         {"127.0.0.1", Nov16, 2048, 1048576, 59.0}});
    model.Fill(manager, Day(Nov16), Day(Nov17));
    for (const auto &[column, order] : c.clicks)
        model.sort(column, order);
    EXPECT_EQ(Column(1), c.order + QStringList{QString()});
    EXPECT_EQ(Column(0).last(), "Итого");
    // The export takes the rows in the same order, without the totals.
    QStringList listed;
    for (const TReportRow &row : model.ListedRows())
        listed << IpToStr(row.IP);
    EXPECT_EQ(listed, c.order);
    model.Fill(manager, Day(Nov16), Day(Nov17));
    EXPECT_EQ(Column(1), (c.refilled.isEmpty() ? c.order : c.refilled) + QStringList{QString()});
}

constexpr Qt::SortOrder Up = Qt::AscendingOrder;
constexpr Qt::SortOrder Down = Qt::DescendingOrder;

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveListSort,
    ::testing::Values(
        TArchiveSortCase{"RecordsOrderUntilAClick", {}, {"10.0.0.10", "10.0.0.9", "192.168.100.200", "127.0.0.1"}},
        TArchiveSortCase{"DatesTiesAsShown", {{0, Up}}, {"10.0.0.9", "127.0.0.1", "10.0.0.10", "192.168.100.200"}},
        TArchiveSortCase{"DatesDescending", {{0, Down}}, {"10.0.0.10", "192.168.100.200", "10.0.0.9", "127.0.0.1"}},
        TArchiveSortCase{"Addresses", {{1, Up}}, {"10.0.0.9", "10.0.0.10", "127.0.0.1", "192.168.100.200"}},
        TArchiveSortCase{"AddressesDescending", {{1, Down}}, {"192.168.100.200", "127.0.0.1", "10.0.0.10", "10.0.0.9"}},
        TArchiveSortCase{"Received", {{2, Up}}, {"10.0.0.10", "192.168.100.200", "127.0.0.1", "10.0.0.9"}},
        TArchiveSortCase{"ReceivedDescending", {{2, Down}}, {"10.0.0.9", "127.0.0.1", "10.0.0.10", "192.168.100.200"}},
        TArchiveSortCase{"Sent", {{3, Up}}, {"10.0.0.9", "192.168.100.200", "10.0.0.10", "127.0.0.1"}},
        TArchiveSortCase{"SentDescending", {{3, Down}}, {"127.0.0.1", "10.0.0.10", "10.0.0.9", "192.168.100.200"}},
        TArchiveSortCase{"Durations", {{4, Up}}, {"10.0.0.10", "127.0.0.1", "192.168.100.200", "10.0.0.9"}},
        TArchiveSortCase{"DurationsDescending", {{4, Down}}, {"10.0.0.9", "192.168.100.200", "10.0.0.10", "127.0.0.1"}},
        // Ties keep the order the address sort gave them.
        TArchiveSortCase{"TiesAsShownAfterAnotherColumn",
                         {{1, Down}, {2, Up}},
                         {"192.168.100.200", "10.0.0.10", "127.0.0.1", "10.0.0.9"},
                         {"10.0.0.10", "192.168.100.200", "127.0.0.1", "10.0.0.9"}},
        TArchiveSortCase{"TiesAsShownAfterAnotherColumnDescending",
                         {{1, Down}, {4, Down}},
                         {"10.0.0.9", "192.168.100.200", "127.0.0.1", "10.0.0.10"},
                         {"10.0.0.9", "192.168.100.200", "10.0.0.10", "127.0.0.1"}}),
    [](const ::testing::TestParamInfo<TArchiveSortCase> &info) { return std::string(info.param.name); });

// The list of a day that is still being counted, read again from the same
// records: rows change in place, a new address comes in before the totals,
// records of other days stay out, and nothing the view holds of a row (a
// persistent index: its selection, its current cell) is lost.
class ArchiveListRefresh : public ArchiveListModel {
protected:
    TTraficStatistic *Record(const char *ip, const QDate &day) const { return manager.Find(Ip(ip), DayNumberOf(day)); }
    int RowOf(const char *ip) const { return static_cast<int>(Column(1).indexOf(ip)); }
};

TEST_F(ArchiveListRefresh, FollowsTheRecordsInPlace)
{
    TCheckedModel checked(&model);
    Add({{"10.0.0.9", Nov16, 1024, 100, 60.0}, {"10.0.0.10", Nov16, 512, 0, 59.0}, {"10.0.0.9", Nov17, 7, 7, 7.0}});
    model.Fill(manager, Day(Nov16), Day(Nov16));
    const QPersistentModelIndex selected = model.index(RowOf("10.0.0.10"), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);

    // Nothing counted since: nothing told.
    model.Refresh(manager);
    EXPECT_EQ(changed.count() + inserted.count() + reset.count() + moved.count(), 0);

    Record("10.0.0.10", Nov16)->Received = 2048;
    Record("10.0.0.10", Nov16)->Duration = 60.0;
    Record("10.0.0.9", Nov17)->Received = 1 << 20; // another day's
    Add({{"10.0.0.11", Nov16, 100, 200, 1.0}, {"10.0.0.12", Nov17, 1, 1, 1.0}});
    model.Refresh(manager);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.9", "10.0.0.10", "10.0.0.11", ""}));
    EXPECT_EQ(Column(2), QStringList({"1.00 Kb", "2.00 Kb", "100 b", "3.10 Kb"}));
    EXPECT_EQ(Column(4), QStringList({"00:01:00", "00:01:00", "00:00:01", "00:02:01"}));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2) << "the new address before the totals";
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    // The changed row and the totals, from their first to last changed column.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(1, 2));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(1, 4));
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 3);
    EXPECT_EQ(selected.row(), 1);
    EXPECT_EQ(selected.data().toString(), "2.00 Kb");
    // The export writes the rows as they now stand.
    ASSERT_EQ(model.ListedRows().size(), 3u);
    EXPECT_EQ(model.ListedRows()[1].Received, 2048);
}

// A list sorted by a column stays so as the values move, the rows taking
// the view's indexes with them; a new address goes to its place.
TEST_F(ArchiveListRefresh, KeepsTheSortAndTheRowsIndexes)
{
    TCheckedModel checked(&model);
    Add({{"10.0.0.1", Nov16, 300, 0, 1.0}, {"10.0.0.2", Nov16, 200, 0, 1.0}, {"10.0.0.3", Nov16, 100, 0, 1.0}});
    model.Fill(manager, Day(Nov16), Day(Nov16));
    model.sort(2, Qt::DescendingOrder);
    ASSERT_EQ(Column(1), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3", ""}));
    const QPersistentModelIndex selected = model.index(RowOf("10.0.0.3"), 0);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);

    Record("10.0.0.3", Nov16)->Received = 1000;
    Add({{"10.0.0.4", Nov16, 250, 0, 1.0}});
    model.Refresh(manager);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.3", "10.0.0.1", "10.0.0.4", "10.0.0.2", ""}));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(selected.row(), 0);
    EXPECT_EQ(selected.data().toString(), "2011.11.16");
    EXPECT_EQ(model.index(0, 2).data().toString(), "1000 b");

    // Values that move without changing the order move no row.
    Record("10.0.0.3", Nov16)->Received = 2000;
    model.Refresh(manager);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(Column(1).first(), "10.0.0.3");
}

// A refill from another manager (another run's records) reads them whole,
// as the first fill did.
TEST_F(ArchiveListRefresh, AnotherManagerFillsAfresh)
{
    Add({{"10.0.0.9", Nov16, 1024, 100, 60.0}});
    model.Refresh(manager); // nothing filled yet: nothing to follow
    EXPECT_EQ(model.rowCount(), 0);
    model.Fill(manager, Day(Nov16), Day(Nov16));
    TTraficStatisticManager other{clock};
    TTraficStatistic *stat = other.Add();
    stat->IP = Ip("10.0.0.7");
    stat->Date = Day(Nov16);
    model.Refresh(other);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.7", ""}));
}

} // namespace
