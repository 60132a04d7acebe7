// The connection list on a fake monitor: rebuild, re-selection and sorting.

#include "FakeIfTableSource.h"
#include "QStringPrinter.h"
#include "TraficMonitor.h"

#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class ConnectionList : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0"), Row(3, "eth1")};
        source.AddAddress(1, "127.0.0.1");
        source.AddAddress(3, "192.168.0.10");
        services.IfSource = &source;
        services.Clock = &clock;
        services.ExecutablePath = dir.filePath("kelvora");
        window = std::make_unique<TTraficMonitor>(services);
        window->Timer()->stop(); // the test ticks by hand
        list = window->findChild<QTreeWidget *>("lvConnections");
        panel = window->findChild<QWidget *>("pnlInfo");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(panel, nullptr);
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    void Select(const QString &caption)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == caption) {
                list->setCurrentItem(list->topLevelItem(i));
                return;
            }
        FAIL() << "no row " << caption.toStdString();
    }
    QTreeWidgetItem *Selected() const
    {
        const auto items = list->selectedItems();
        return items.isEmpty() ? nullptr : items.first();
    }

    QTemporaryDir dir;
    TFakeIfTableSource source;
    TFakeClock clock;
    TMonitorServices services;
    std::unique_ptr<TTraficMonitor> window;
    QTreeWidget *list = nullptr;
    QWidget *panel = nullptr;
};

TEST_F(ConnectionList, ShowsOneRowPerInterfaceWithAnAddress)
{
    source.Links[2].InOctets = 1536;
    source.Links[2].OutOctets = 123456789;
    window->TimerTimer();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Column(0), QStringList({"127.0.0.1", "192.168.0.10"}));
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Ethernet (95.37 Mb/sec)");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "1.50 Kb");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "117.74 Mb");
    // The data value is the row of the snapshot, gaps included.
    EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_FALSE(panel->isVisibleTo(window.get()));
}

TEST_F(ConnectionList, KeepsTheSelectedConnectionAcrossTicks)
{
    window->TimerTimer();
    Select("192.168.0.10");
    ASSERT_TRUE(panel->isVisibleTo(window.get()));
    panel->hide(); // the re-selection must raise the selection event again
    window->TimerTimer();
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->text(0), "192.168.0.10");
    EXPECT_TRUE(panel->isVisibleTo(window.get()));
}

TEST_F(ConnectionList, AVanishedSelectionLeavesNoneAndTheDetailsAlone)
{
    window->TimerTimer();
    Select("192.168.0.10");
    source.Addresses.pop_back(); // eth1 loses its address
    window->TimerTimer();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_TRUE(panel->isVisibleTo(window.get())) << "no event tells the panel";
}

TEST_F(ConnectionList, TwoRowsWithTheSameAddressReselectTheLaterOne)
{
    source.AddAddress(2, "192.168.0.10");
    window->TimerTimer();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    list->setCurrentItem(list->topLevelItem(1)); // eth0
    window->TimerTimer();
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->data(0, Qt::UserRole).toInt(), 2) << "the later row in list order";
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
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"10.0.0.5", "127.0.0.1", "192.168.0.10"}));
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->text(0), "127.0.0.1");

    emit list->header()->sectionClicked(0); // the same column again: descending
    window->TimerTimer();
    EXPECT_EQ(Column(0), QStringList({"192.168.0.10", "127.0.0.1", "10.0.0.5"}));
    EXPECT_EQ(Selected()->text(0), "127.0.0.1");
}

TEST_F(ConnectionList, AnUnreadableTableEmptiesTheList)
{
    window->TimerTimer();
    Select("127.0.0.1");
    source.IfResult = 13;
    window->TimerTimer();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(Selected(), nullptr);
    source.IfResult = 0;
    window->TimerTimer();
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

} // namespace
