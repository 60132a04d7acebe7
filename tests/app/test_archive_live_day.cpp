// Today's day in the archive, shown while the program counts: its list
// follows the records at most once a second, without the day being chosen
// again, keeping the row selected and the column sorted by; a past day's
// list, or one on a page not shown or under the archive root's hint, is left
// alone; and at midnight the day shown stays that date.

#include "app/lists/ArchiveListModel.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

const QDate Nov15(2011, 11, 15);
const QDate Nov16(2011, 11, 16);

class ArchiveLiveDay : public TWindowFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        clock.Day = DayNumberOf(Nov16);
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        ASSERT_TRUE(WriteDatabase(
            services.DatabaseFileName,
            {Record(Ip("192.168.0.10"), Nov15, 100, 100, 60.0), Record(Ip("192.168.0.10"), Nov16, 4096, 0, 60.0)}));
        source.Links = {Row(2, "eth0"), Row(3, "eth1")};
        source.AddAddress(2, "10.0.0.2");
        Open();
        tree = Find<QTreeWidget>("tvNavigation");
        archive = Find<QTreeView>("lvArchiveView");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(archive, nullptr);
        Tick(); // today's record of 10.0.0.2, with no traffic yet
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // One poll, half a second after the last, with the traffic given on
    // eth0 since.
    void Tick(uint64_t received = 0)
    {
        source.Links[0].InOctets += received;
        clock.Tick += 500;
        window->TimerTimer();
    }
    void Show(const QDate &day)
    {
        QTreeWidgetItem *root = tree->topLevelItem(3);
        for (int m = 0; m < root->childCount(); ++m)
            for (int d = 0; d < root->child(m)->childCount(); ++d) {
                QTreeWidgetItem *entry = root->child(m)->child(d);
                if (entry->data(0, Qt::UserRole + 1).toInt() == DayNumberOf(day))
                    tree->setCurrentItem(entry);
            }
        ASSERT_EQ(tree->currentItem()->data(0, Qt::UserRole + 1).toInt(), DayNumberOf(day));
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < archive->model()->rowCount(); ++i)
            texts << archive->model()->index(i, column).data().toString();
        return texts;
    }
    QString Received(const char *ip) const
    {
        const int row = static_cast<int>(Column(1).indexOf(ip));
        return row < 0 ? QString() : archive->model()->index(row, 2).data().toString();
    }
    QString SelectedAddress() const
    {
        const QModelIndexList rows = archive->selectionModel()->selectedRows(1);
        return rows.size() == 1 ? rows[0].data().toString() : QString();
    }

    QTreeWidget *tree = nullptr;
    QTreeView *archive = nullptr;
};

TEST_F(ArchiveLiveDay, TodaysDayFollowsTheCountingOnceASecondKeepingSelectionAndSort)
{
    Show(Nov16);
    ASSERT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", ""}));
    archive->sortByColumn(2, Qt::DescendingOrder);
    archive->setCurrentIndex(archive->model()->index(1, 0)); // 10.0.0.2, the smaller
    ASSERT_EQ(SelectedAddress(), "10.0.0.2");

    Tick(8192);
    EXPECT_EQ(Received("10.0.0.2"), "0 b") << "half a second after the list was filled";
    Tick();
    EXPECT_EQ(Received("10.0.0.2"), "8.00 Kb");
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2", "192.168.0.10", ""})) << "sorted again by what it received";
    EXPECT_EQ(SelectedAddress(), "10.0.0.2");
    EXPECT_EQ(archive->currentIndex().siblingAtColumn(1).data().toString(), "10.0.0.2");
    EXPECT_EQ(archive->header()->sortIndicatorSection(), 2);
    EXPECT_EQ(archive->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Column(2).last(), "12.00 Kb") << "the totals follow";

    // A new address counted today joins the list.
    source.AddAddress(3, "10.0.0.3");
    source.Links[1].InOctets = 1024;
    Tick(1024);
    Tick();
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2", "192.168.0.10", "10.0.0.3", ""}));
    EXPECT_EQ(SelectedAddress(), "10.0.0.2");
}

TEST_F(ArchiveLiveDay, APastDayAndAListNotShownAreLeftAlone)
{
    Show(Nov15);
    QSignalSpy changed(archive->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(archive->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(archive->model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 6; ++i)
        Tick(8192);
    EXPECT_EQ(changed.count() + inserted.count() + reset.count(), 0);

    // Today's list, then the connections page over it: nothing is read for a
    // list that cannot be seen, and showing the day again reads it whole.
    Show(Nov16);
    tree->setCurrentItem(tree->topLevelItem(0));
    changed.clear();
    reset.clear();
    for (int i = 0; i < 6; ++i)
        Tick(8192);
    EXPECT_EQ(changed.count() + inserted.count() + reset.count(), 0);
    Show(Nov16);
    EXPECT_EQ(Received("10.0.0.2"), "96.00 Kb");

    // The archive's root shows its hint on the same page, the list hidden.
    tree->setCurrentItem(tree->topLevelItem(3));
    changed.clear();
    reset.clear();
    for (int i = 0; i < 6; ++i)
        Tick(8192);
    EXPECT_EQ(changed.count() + inserted.count() + reset.count(), 0);
}

TEST_F(ArchiveLiveDay, TheDayShownAtMidnightStaysThatDate)
{
    Show(Nov16);
    Tick(1024);
    Tick(1024);
    ASSERT_EQ(Received("10.0.0.2"), "2.00 Kb");
    Tick(1024);     // counted, not yet read: the day's last bytes
    clock.Day += 1; // the next poll counts on the 17th
    Tick(4096);
    Tick(4096);
    EXPECT_EQ(Column(0), QStringList({"2011.11.16", "2011.11.16", "Итого"}));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", ""}));
    const TTraficStatistic *last = window->StatisticManager()->Find(Ip("10.0.0.2"), DayNumberOf(Nov16));
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->Received, 3072);
    EXPECT_EQ(Received("10.0.0.2"), "3.00 Kb") << "its last seconds are read once more";

    QSignalSpy changed(archive->model(), &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 6; ++i)
        Tick(8192);
    EXPECT_EQ(changed.count(), 0) << "a past day now";
}

} // namespace
