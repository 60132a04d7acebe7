// The connection list on a fake monitor: rows, re-selection and sorting.

#include "tests/fakes/QStringPrinter.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class ConnectionList : public TWindowFixture {
protected:
    // Makes no tick itself, so every test can adjust the source before its first TimerTimer().
    void SetUp() override
    {
        UseTwoConnectionsAndAnUnaddressedLink();
        Open();
        list = Find<QTreeView>("lvConnections");
        panel = Find<QWidget>("pnlInfo");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(panel, nullptr);
        // Kept for the whole test: sorting and ticks are expected to work inside this one model,
        // not to replace it.
        rows = list->model();
    }

    QString Text(int row, int column) const { return rows->index(row, column).data().toString(); }
    // Leads from a list row back to the row of the snapshot, whatever the sort. An invalid index
    // also gives 0, the same as the first link, so check the row first.
    int SnapshotIndex(int row) const { return rows->index(row, 0).data(Qt::UserRole).toInt(); }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < rows->rowCount(); ++i)
            texts << Text(i, column);
        return texts;
    }
    // Takes the first row with this caption, so tests with two equal addresses set the index by
    // row instead. FAIL() leaves this method but not the calling test, which goes on with the old
    // selection.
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
        // An empty selection is an ordinary result here, and several tests expect the -1.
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
    // 1536 / 1024 gives the 1.50 Kb below, and 123456789 / 1048576 gives 117.74 Mb.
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
    // isVisibleTo() asks whether the panel would show if the window did, so it works here without
    // showing the window.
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
    // A persistent index follows its row through moves but turns invalid on a model reset, so it
    // tells an update in place from a rebuilt list.
    const QPersistentModelIndex selected = rows->index(Selected(), 0);
    // The spies are attached after Select(), so that they count what the tick causes and not the
    // test's own selection.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy userSelections(list->selectionModel(), &QItemSelectionModel::selectionChanged);
    source.Links[2].InOctets = 4096;
    window->TimerTimer();
    EXPECT_EQ(resets.count(), 0);
    // Two rows are listed but one count changed, and a single signal is expected for the tick.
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
    // The selection must not slip to the loopback row, which is still listed.
    EXPECT_EQ(Selected(), -1);
    EXPECT_TRUE(panel->isVisibleTo(window.get())) << "no event tells the panel";
}

TEST_F(ConnectionList, TwoRowsWithTheSameAddressReselectTheLaterOne)
{
    // Interface 2 is eth0, so both Ethernet rows now carry the same caption: loopback is row 0,
    // eth0 row 1 and eth1 row 2. The address alone cannot tell which of the two was selected, and
    // the last match wins.
    source.AddAddress(2, "192.168.0.10");
    window->TimerTimer();
    ASSERT_EQ(rows->rowCount(), 3);
    list->setCurrentIndex(rows->index(1, 0)); // eth0
    window->TimerTimer();
    // Checked first because SnapshotIndex(-1) would read an invalid index and return 0.
    ASSERT_NE(Selected(), -1);
    EXPECT_EQ(SnapshotIndex(Selected()), 2) << "the later row in list order";
}

// Sorted by a count, the list puts eth0 after eth1: the later row is then
// the earlier one of the snapshot.
TEST_F(ConnectionList, TwoRowsWithTheSameAddressReselectTheLaterOneOfTheSortedList)
{
    source.AddAddress(2, "192.168.0.10");
    source.Links[1].InOctets = 900; // eth0
    source.Links[2].InOctets = 100; // eth1
    window->TimerTimer();
    // Emitting the header's signal starts the sort without needing mouse coordinates. Ascending by
    // received bytes, the rows become loopback 0, eth1 100 and eth0 900.
    emit list->header()->sectionClicked(2);
    ASSERT_EQ(Column(2), QStringList({"0 b", "100 b", "900 b"}));
    list->setCurrentIndex(rows->index(1, 0)); // eth1
    window->TimerTimer();
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(SnapshotIndex(Selected()), 1) << "eth0, the later row in list order";
}

TEST_F(ConnectionList, AChosenSortStaysAcrossTicksAndTheSelectionFollows)
{
    source.Links.push_back(Row(4, "eth2"));
    source.AddAddress(4, "10.0.0.5");
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"127.0.0.1", "192.168.0.10", "10.0.0.5"})) << "snapshot order until a sort";
    // The selected row starts at the top, moves to the middle with the ascending sort and stays
    // there in the descending one, so its caption is compared and not its row number.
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

// Four connections whose counts tie in pairs: a sort by value puts them in
// their counts' order, and ties keep snapshot order in both directions.
struct TSortCase {
    // 0 is the address, 2 the bytes received and 3 the bytes sent.
    int column;
    int clicks; // 1: ascending, 2: descending
    // The addresses expected from top to bottom.
    QStringList order;
};

class ValueSort : public ConnectionList, public ::testing::WithParamInterface<TSortCase> {};

TEST_P(ValueSort, SortsByTheValuesBehindTheTexts)
{
    // Replaces the fixture's table before the first tick, so just these four links are ever
    // listed.
    source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth1"), Row(3, "eth2"), Row(4, "eth3")};
    source.Addresses.clear();
    source.AddAddress(1, "127.0.0.1");
    source.AddAddress(2, "10.0.0.10");
    source.AddAddress(3, "10.0.0.9");
    source.AddAddress(4, "192.168.100.200");
    // Sorted as text, "1.12 Gb" and "2.00 Kb" would both come before "866 b"; by value 866 is the
    // smallest and 1202590843 the largest. The two 866 here and the two 100 below are the ties.
    const int64_t in[] = {866, 1202590843, 866, 2048};
    const int64_t out[] = {5000, 100, 1048576, 100};
    for (size_t i = 0; i < 4; ++i) {
        source.Links[i].InOctets = in[i];
        source.Links[i].OutOctets = out[i];
    }
    window->TimerTimer();
    ASSERT_EQ(Column(0), QStringList({"127.0.0.1", "10.0.0.10", "10.0.0.9", "192.168.100.200"}));
    ASSERT_EQ(Column(2), QStringList({"866 b", "1.12 Gb", "866 b", "2.00 Kb"}));

    const TSortCase &c = GetParam();
    for (int i = 0; i < c.clicks; ++i)
        emit list->header()->sectionClicked(c.column);
    EXPECT_EQ(Column(0), c.order);
    window->TimerTimer();
    EXPECT_EQ(Column(0), c.order) << "a tick keeps the order";
}

INSTANTIATE_TEST_SUITE_P(Columns, ValueSort,
                         ::testing::Values(TSortCase{0, 1, {"10.0.0.9", "10.0.0.10", "127.0.0.1", "192.168.100.200"}},
                                           TSortCase{0, 2, {"192.168.100.200", "127.0.0.1", "10.0.0.10", "10.0.0.9"}},
                                           TSortCase{2, 1, {"127.0.0.1", "10.0.0.9", "192.168.100.200", "10.0.0.10"}},
                                           TSortCase{2, 2, {"10.0.0.10", "192.168.100.200", "127.0.0.1", "10.0.0.9"}},
                                           TSortCase{3, 1, {"10.0.0.10", "192.168.100.200", "127.0.0.1", "10.0.0.9"}},
                                           TSortCase{3, 2, {"10.0.0.9", "127.0.0.1", "10.0.0.10", "192.168.100.200"}}));

TEST_F(ConnectionList, ASortByValueFollowsCountsThatKeepTheirText)
{
    // 1536 and 1540 bytes both read "1.50 Kb": the order still follows them.
    source.Links[0].InOctets = 1536;
    // Lies between the loopback's 1536 now and its 1540 later, so that one change swaps the rows
    // while both texts stay the same.
    source.Links[2].InOctets = 1538;
    window->TimerTimer();
    emit list->header()->sectionClicked(2);
    EXPECT_EQ(Column(0), QStringList({"127.0.0.1", "192.168.0.10"}));
    // No text changes with this tick, so an update that looked for changed texts would leave the
    // rows in the old order.
    source.Links[0].InOctets = 1540;
    window->TimerTimer();
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "1.50 Kb"}));
    EXPECT_EQ(Column(0), QStringList({"192.168.0.10", "127.0.0.1"}));
}

// More connections than the list shows: ticks never scroll it, whether the
// rows change in place or interfaces come and go.
TEST_F(ConnectionList, TicksLeaveTheListScrolledWhereTheUserPutIt)
{
    source.Links.clear();
    source.Addresses.clear();
    for (uint32_t i = 1; i <= 42; ++i) {
        source.Links.push_back(Row(i, "eth" + std::to_string(i)));
        source.AddAddress(i, ("10.0.0." + std::to_string(i)).c_str());
    }
    window->TimerTimer();
    Select("10.0.0.1");
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must be longer than the view";
    // Puts the selected first row out of view. Making a row current normally scrolls a Qt view to
    // it, so a careless re-selection on a tick would move the bar.
    bar->setValue(bar->maximum());
    // Read back from the bar, which limits values to its range.
    const int scrolled = bar->value();

    source.Links[0].InOctets += 4096; // the selected row changes in place
    window->TimerTimer();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(SelectedCaption(), "10.0.0.1");

    source.Links.push_back(Row(43, "eth43")); // a new interface: the rows are made afresh
    source.AddAddress(43, "10.0.0.43");
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 43);
    // The range grows with the new row, but the position must stay where it was and not follow the
    // new end.
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(SelectedCaption(), "10.0.0.1");

    emit list->header()->sectionClicked(0); // and sorted
    emit list->header()->sectionClicked(0);
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    // Alters a sent count while the list is sorted by address, so the tick has a row to update but
    // no order to change.
    source.Links[5].OutOctets += 1;
    window->TimerTimer();
    EXPECT_EQ(bar->value(), middle);
    EXPECT_EQ(SelectedCaption(), "10.0.0.1");
}

TEST_F(ConnectionList, AnUnreadableTableEmptiesTheList)
{
    window->TimerTimer();
    Select("127.0.0.1");
    // Any result but 0 stands for a table that could not be read. The rows must go then, not stay
    // with old counts, and the next good poll brings them back.
    source.IfResult = 13;
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(Selected(), -1);
    source.IfResult = 0;
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 2);
}

} // namespace

// Still uses the fixture from the unnamed namespace closed above, whose names stay visible to the
// end of the file.
TEST_F(ConnectionList, AnEmptyListSaysWhyUntilAConnectionComes)
{
    const auto *hint = Find<QLabel>("lvConnectionsEmptyHint");
    ASSERT_NE(hint, nullptr);
    // isVisible() is false for a child of a window that was not shown, so without this the hint
    // could never be seen to appear.
    window->show();
    window->TimerTimer();
    EXPECT_FALSE(hint->isVisible()) << "two connections are listed";

    // A copy to restore later. The links themselves stay in the source, so it is the lack of
    // addresses alone that empties the list.
    const auto addresses = source.Addresses;
    source.Addresses.clear();
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Нет подключений с адресом IPv4");

    source.Addresses = addresses;
    window->TimerTimer();
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_FALSE(hint->isVisible());
}
