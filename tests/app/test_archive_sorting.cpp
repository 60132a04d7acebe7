// The archive list sorted by a header click: sizes, durations and addresses
// by their values, ties in the order the records were written, and a row
// marked to stay last (the period's totals) last in every order.

#include "app/lists/ArchiveListModel.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "tests/app/WindowFixture.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

struct TSortCase {
    int column;
    int clicks;        // 1: ascending, 2: descending
    QStringList order; // addresses, the totals row left out
};

class ArchiveSorting : public TWindowFixture, public ::testing::WithParamInterface<TSortCase> {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        // Counts that tie in pairs, and that sort otherwise as text:
        // "1.12 Gb" before "866 b", "10.0.0.10" before "10.0.0.9".
        const QDate day(2011, 11, 16);
        ASSERT_TRUE(WriteDatabase(
            services.DatabaseFileName,
            {Record(Ip("10.0.0.10"), day, 866, 5000, 59.0), Record(Ip("10.0.0.9"), day, 1202590843, 100, 3661.0),
             Record(Ip("192.168.100.200"), day, 866, 100, 600.0), Record(Ip("127.0.0.1"), day, 2048, 1048576, 59.0)}));
        Open();
        auto *tree = Find<QTreeWidget>("tvNavigation");
        archive = Find<QTreeView>("lvArchiveView");
        tree->setCurrentItem(tree->topLevelItem(3)->child(0)->child(0));
        ASSERT_EQ(Column(1), QStringList({"10.0.0.10", "10.0.0.9", "192.168.100.200", "127.0.0.1", ""}));
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        const QAbstractItemModel *rows = archive->model();
        for (int i = 0; i < rows->rowCount(); ++i)
            texts << rows->index(i, column).data().toString();
        return texts;
    }
    void ClickHeader(int column)
    {
        QHeaderView *header = archive->header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    }

    QTreeView *archive = nullptr;
};

TEST_P(ArchiveSorting, SortsByValueAndKeepsAMarkedRowLast)
{
    const TSortCase &c = GetParam();
    for (int i = 0; i < c.clicks; ++i)
        ClickHeader(c.column);
    ASSERT_EQ(archive->header()->sortIndicatorSection(), c.column);
    EXPECT_EQ(archive->header()->sortIndicatorOrder(), c.clicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    EXPECT_EQ(Column(1), c.order + QStringList{QString()});
    // The period's totals, whose sums would sort first in one direction or
    // the other and whose empty address sorts first as text.
    const QModelIndex last = archive->model()->index(archive->model()->rowCount() - 1, 0);
    EXPECT_TRUE(last.data(TArchiveListModel::TotalsRole).toBool());
    EXPECT_EQ(last.data().toString(), QStringLiteral("Итого"));
}

INSTANTIATE_TEST_SUITE_P(Columns, ArchiveSorting,
                         ::testing::Values(TSortCase{1, 1, {"10.0.0.9", "10.0.0.10", "127.0.0.1", "192.168.100.200"}},
                                           TSortCase{1, 2, {"192.168.100.200", "127.0.0.1", "10.0.0.10", "10.0.0.9"}},
                                           TSortCase{2, 1, {"10.0.0.10", "192.168.100.200", "127.0.0.1", "10.0.0.9"}},
                                           TSortCase{2, 2, {"10.0.0.9", "127.0.0.1", "10.0.0.10", "192.168.100.200"}},
                                           TSortCase{3, 1, {"10.0.0.9", "192.168.100.200", "10.0.0.10", "127.0.0.1"}},
                                           TSortCase{3, 2, {"127.0.0.1", "10.0.0.10", "10.0.0.9", "192.168.100.200"}},
                                           TSortCase{4, 1, {"10.0.0.10", "127.0.0.1", "192.168.100.200", "10.0.0.9"}},
                                           TSortCase{4, 2, {"10.0.0.9", "192.168.100.200", "10.0.0.10", "127.0.0.1"}}));

} // namespace
