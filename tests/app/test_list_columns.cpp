// Columns and panels in the font in use: no text of either list is cut, the
// written widths stay the least, the last column takes the rest of the
// width, and the details panel with its chart grows with the window.

#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "tests/app/FontSizeFixture.h"

#include <QApplication>
#include <QChartView>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTextLayout>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// The texts of a view that its delegate or its header would cut, as they
// cut them: a cell's text must fit between the delegate's margins, and a
// caption in the header's label rectangle beside the sort arrow.
QStringList CutTexts(QTreeView *view)
{
    QStringList cut;
    const QAbstractItemModel *model = view->model();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int c = 0; c < model->columnCount(); ++c)
        for (int r = 0; r < model->rowCount(); ++r) {
            // Laid out as the style lays out a cell's text before it paints
            // it: its width in fractions of a pixel, not rounded.
            const QString text = model->index(r, c).data().toString();
            QTextLayout layout(text, view->font());
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            layout.endLayout();
            if (line.naturalTextWidth() > view->columnWidth(c) - 2 * margin)
                cut << text;
        }
    QHeaderView *header = view->header();
    for (int c = 0; c < model->columnCount(); ++c) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.orientation = Qt::Horizontal;
        option.text = model->headerData(c, Qt::Horizontal).toString();
        option.rect = QRect(0, 0, header->sectionSize(c), header->height());
        option.sortIndicator = QStyleOptionHeader::SortDown;
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        if (header->fontMetrics().horizontalAdvance(option.text) > label.width())
            cut << option.text;
    }
    return cut;
}

// The columns fill the view's width exactly, or overflow it when they
// need more.
int ColumnsWidth(QTreeView *view)
{
    int width = 0;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        width += view->columnWidth(c);
    return width;
}

class ListColumns : public TFontSizeFixture {
protected:
    // A gigabit adapter with a 15-character address and large counts, and
    // the loopback.
    void UseWideTexts()
    {
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0")};
        source.Links[1].Speed = 1000000000;
        source.Links[1].InOctets = 1500000000000ll;
        source.Links[1].OutOctets = 1073741823ll;
        source.AddAddress(1, "127.0.0.1");
        source.AddAddress(2, "192.168.100.200");
    }
};

TEST_P(ListColumns, TheConnectionListCutsNoText)
{
    UseWideTexts();
    Open();
    window->TimerTimer();
    auto *list = Find<QTreeView>("lvConnections");
    ASSERT_EQ(list->model()->index(1, 0).data().toString(), "192.168.100.200");
    ASSERT_EQ(list->model()->index(1, 1).data().toString(), "Ethernet (953.67 Mb/sec)");
    EXPECT_EQ(CutTexts(list), QStringList());
    const int written[] = {75, 150, 120, 120};
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(list->columnWidth(c), written[c]) << "column " << c;
    EXPECT_GE(ColumnsWidth(list), list->viewport()->width());
}

TEST_P(ListColumns, TheArchiveListCutsNoTextAlsoBesideItsScrollBar)
{
    services.DatabaseFileName = dir.filePath("kelvora.db");
    services.BootIdentity = QStringLiteral("test-boot");
    const QDate day(2011, 11, 16);
    std::vector<TTraficStatistic> records;
    for (int i = 0; i < 40; ++i) // more rows than the list shows
        records.push_back(
            Record(Ip("192.168.100.200") + (uint32_t(i) << 24), day, 1500000000000ll + i, 999 + i, 86399.0 - i));
    ASSERT_TRUE(WriteDatabase(services.DatabaseFileName, records));
    Open();
    auto *tree = Find<QTreeWidget>("tvNavigation");
    auto *archive = Find<QTreeView>("lvArchiveView");
    tree->setCurrentItem(tree->topLevelItem(3)->child(0)->child(0));
    ASSERT_EQ(archive->model()->rowCount(), 40 + 1); // and the totals row
    ASSERT_TRUE(QTest::qWaitFor([archive] { return archive->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(CutTexts(archive), QStringList());
    const int written[] = {100, 75, 90, 90, 100};
    for (int c = 0; c < 5; ++c)
        EXPECT_GE(archive->columnWidth(c), written[c]) << "column " << c;
    EXPECT_GE(ColumnsWidth(archive), archive->viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(PointSizes, ListColumns, ::testing::Values(9, 11, 14));

class WindowResize : public TWindowFixture {};

TEST_F(WindowResize, TheLastColumnTakesTheRestAndTheChartGrows)
{
    UseTwoConnectionsAndAnUnaddressedLink();
    Open();
    window->TimerTimer();
    auto *list = Find<QTreeView>("lvConnections");
    auto *chart = Find<QChartView>("Chart1");
    auto *panel = Find<QWidget>("pnlInfo");
    list->setCurrentIndex(list->model()->index(1, 0));
    ASSERT_TRUE(panel->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(ColumnsWidth(list), list->viewport()->width());
    EXPECT_GE(panel->height(), 296);
    EXPECT_GE(chart->height(), 207);
    const QSize chartBefore = chart->size();
    const int listBefore = list->height();
    int firstColumns[3];
    for (int c = 0; c < 3; ++c)
        firstColumns[c] = list->columnWidth(c);

    window->resize(window->width() + 400, window->height() + 300);
    QApplication::processEvents();
    EXPECT_EQ(ColumnsWidth(list), list->viewport()->width()) << "the last column takes the rest";
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(list->columnWidth(c), firstColumns[c]) << "column " << c;
    EXPECT_GT(chart->width(), chartBefore.width() + 300);
    EXPECT_GT(chart->height(), chartBefore.height() + 100) << "the chart grows with the window";
    EXPECT_GT(list->height(), listBefore + 100) << "and so does the list";

    // The border between the list and the details moves; neither goes
    // below its least size.
    auto *splitter = qobject_cast<QSplitter *>(list->parentWidget());
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->indexOf(panel), 1);
    const int total = splitter->sizes()[0] + splitter->sizes()[1];
    splitter->setSizes({total, 0});
    QApplication::processEvents();
    EXPECT_GE(panel->height(), 296);
    EXPECT_GE(chart->height(), 207);
    EXPECT_GT(list->height(), listBefore + 100);
    splitter->setSizes({0, total});
    QApplication::processEvents();
    EXPECT_GT(list->height(), 0);
    EXPECT_GT(chart->height(), chartBefore.height() + 100);
}

} // namespace
