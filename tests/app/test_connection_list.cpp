// The connection list on a fake monitor: rows, re-selection and sorting.

#include "QStringPrinter.h"
#include "WindowFixture.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTreeView>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class ConnectionList : public TWindowFixture {
protected:
    void SetUp() override
    {
        UseTwoConnectionsAndAnUnaddressedLink();
        Open();
        list = Find<QTreeView>("lvConnections");
        panel = Find<QWidget>("pnlInfo");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(panel, nullptr);
        rows = list->model();
    }

    QString Text(int row, int column) const { return rows->index(row, column).data().toString(); }
    int SnapshotIndex(int row) const { return rows->index(row, 0).data(Qt::UserRole).toInt(); }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < rows->rowCount(); ++i)
            texts << Text(i, column);
        return texts;
    }
    void Select(const QString &caption)
    {
        for (int i = 0; i < rows->rowCount(); ++i)
            if (Text(i, 0) == caption) {
                list->setCurrentIndex(rows->index(i, 0));
                return;
            }
        FAIL() << "no row " << caption.toStdString();
    }
    // The selected row; -1 for none.
    int Selected() const
    {
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    QString SelectedCaption() const { return Selected() < 0 ? QString() : Text(Selected(), 0); }

    QTreeView *list = nullptr;
    QAbstractItemModel *rows = nullptr;
    QWidget *panel = nullptr;
};

TEST_F(ConnectionList, ShowsOneRowPerInterfaceWithAnAddress)
{
    source.Links[2].InOctets = 1536;
    source.Links[2].OutOctets = 123456789;
    window->TimerTimer();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(Column(0), QStringList({"127.0.0.1", "192.168.0.10"}));
    EXPECT_EQ(Text(1, 1), "Ethernet (95.37 Mb/sec)");
    EXPECT_EQ(Text(1, 2), "1.50 Kb");
    EXPECT_EQ(Text(1, 3), "117.74 Mb");
    // The data value is the row of the snapshot, gaps included.
    EXPECT_EQ(SnapshotIndex(0), 0);
    EXPECT_EQ(SnapshotIndex(1), 2);
    EXPECT_EQ(Selected(), -1);
    EXPECT_FALSE(panel->isVisibleTo(window.get()));
}

TEST_F(ConnectionList, KeepsTheSelectedConnectionAcrossTicks)
{
    window->TimerTimer();
    Select("192.168.0.10");
    ASSERT_TRUE(panel->isVisibleTo(window.get()));
    panel->hide(); // the re-selection must raise the selection event again
    window->TimerTimer();
    EXPECT_EQ(SelectedCaption(), "192.168.0.10");
    EXPECT_TRUE(panel->isVisibleTo(window.get()));
}

TEST_F(ConnectionList, ATickChangesTheRowsInPlace)
{
    window->TimerTimer();
    Select("192.168.0.10");
    const QPersistentModelIndex selected = rows->index(Selected(), 0);
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy userSelections(list->selectionModel(), &QItemSelectionModel::selectionChanged);
    source.Links[2].InOctets = 4096;
    window->TimerTimer();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(userSelections.count(), 0) << "the selection stays where it was";
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.row(), Selected());
    EXPECT_EQ(Text(1, 2), "4.00 Kb");
}

TEST_F(ConnectionList, AVanishedSelectionLeavesNoneAndTheDetailsAlone)
{
    window->TimerTimer();
    Select("192.168.0.10");
    source.Addresses.pop_back(); // eth1 loses its address
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(Selected(), -1);
    EXPECT_TRUE(panel->isVisibleTo(window.get())) << "no event tells the panel";
}

TEST_F(ConnectionList, TwoRowsWithTheSameAddressReselectTheLaterOne)
{
    source.AddAddress(2, "192.168.0.10");
    window->TimerTimer();
    ASSERT_EQ(rows->rowCount(), 3);
    list->setCurrentIndex(rows->index(1, 0)); // eth0
    window->TimerTimer();
    ASSERT_NE(Selected(), -1);
    EXPECT_EQ(SnapshotIndex(Selected()), 2) << "the later row in list order";
}

TEST_F(ConnectionList, AChosenSortStaysAcrossTicksAndTheSelectionFollows)
{
    source.Links.push_back(Row(4, "eth2"));
    source.AddAddress(4, "10.0.0.5");
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"127.0.0.1", "192.168.0.10", "10.0.0.5"})) << "snapshot order until a sort";
    Select("127.0.0.1");

    emit list->header()->sectionClicked(0);
    EXPECT_EQ(Column(0), QStringList({"10.0.0.5", "127.0.0.1", "192.168.0.10"}));
    EXPECT_EQ(SelectedCaption(), "127.0.0.1");
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"10.0.0.5", "127.0.0.1", "192.168.0.10"}));
    EXPECT_EQ(SelectedCaption(), "127.0.0.1");

    emit list->header()->sectionClicked(0); // the same column again: descending
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"192.168.0.10", "127.0.0.1", "10.0.0.5"}));
    EXPECT_EQ(SelectedCaption(), "127.0.0.1");
}

TEST_F(ConnectionList, ASortByACountReordersTheRowsAsTheCountsChangeAndTheSelectionFollows)
{
    source.Links[0].InOctets = 100;
    source.Links[2].InOctets = 200;
    window->TimerTimer();
    Select("192.168.0.10");
    emit list->header()->sectionClicked(2);
    EXPECT_EQ(Column(2), QStringList({"100 b", "200 b"}));
    source.Links[0].InOctets = 900;
    source.Links[2].InOctets = 50;
    window->TimerTimer();
    EXPECT_EQ(Column(2), QStringList({"50 b", "900 b"}));
    EXPECT_EQ(Column(0), QStringList({"192.168.0.10", "127.0.0.1"}));
    EXPECT_EQ(SelectedCaption(), "192.168.0.10");
    EXPECT_TRUE(panel->isVisibleTo(window.get()));
}

TEST_F(ConnectionList, AnUnreadableTableEmptiesTheList)
{
    window->TimerTimer();
    Select("127.0.0.1");
    source.IfResult = 13;
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(Selected(), -1);
    source.IfResult = 0;
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 2);
}

} // namespace
