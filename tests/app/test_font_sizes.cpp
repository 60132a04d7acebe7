// The windows at the desktop's font size, shown on a real X display with a
// window manager (font_sizes.sh): every text fits where it is shown, no list
// hides a column caption, and the window and the About box fit the screen.
// Each case sets the application's font as a desktop's settings would.

#include "app/commands/AboutDialog.h"
#include "app/AddressInfoPage.h"
#include "app/NavigationTree.h"
#include "tests/trace/PathFakes.h"
#include "trace/path/PathTableModel.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/quota/QuotaBarDelegate.h"
#include "stats/quota/QuotaFiles.h"
#include "app/lists/QuotaListModel.h"
#include "app/quota/QuotaPage.h"
#include "app/quota/QuotaRuleDialog.h"
#include "tests/app/StatisticsFixture.h"
#include "tests/app/FontSizeFixture.h"
#include "tests/trace/TraceFakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QValueAxis>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

std::string Text(const QRect &r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

QString Name(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The texts shown in root that do not fit where they are shown: a label's
// text wider or taller than the label (or, wrapped, taller than it), a
// button, or a group box's title, smaller than it needs, or a label or a
// button standing partly outside its parent.
QStringList CutTexts(const QWidget *root)
{
    QStringList cut;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != root->window())
            continue;
        const QString name = Name(w);
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            if (label->text().isEmpty())
                continue; // a picture
            const QRect room = label->contentsRect();
            // As drawn: an "&" of a buddy's access key is no character.
            const QSize need = label->fontMetrics().size(label->buddy() ? Qt::TextShowMnemonic : 0, label->text());
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : need.width() <= room.width() && need.height() <= room.height();
            if (!fits)
                cut << QStringLiteral("%1 \"%2\" in %3x%4")
                           .arg(name, label->text())
                           .arg(room.width())
                           .arg(room.height());
        } else if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QGroupBox *>(w)) {
            const QSize need = w->minimumSizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                cut << QStringLiteral("%1 %2x%3 needs %4x%5")
                           .arg(name)
                           .arg(w->width())
                           .arg(w->height())
                           .arg(need.width())
                           .arg(need.height());
        } else {
            continue;
        }
        if (w->parentWidget() && !w->parentWidget()->rect().contains(w->geometry()))
            cut << name + QStringLiteral(" outside its parent");
    }
    return cut;
}

// Column captions that are cut, or that lie beyond the view's right edge,
// behind a horizontal scroll bar.
QStringList HiddenCaptions(const QAbstractItemView *view, const QHeaderView *header)
{
    QStringList hidden;
    for (int c = 0; c < header->count(); ++c) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.orientation = Qt::Horizontal;
        option.section = c;
        option.text = view->model()->headerData(c, Qt::Horizontal).toString();
        option.textAlignment = Qt::AlignCenter;
        const int need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
        if (header->sectionSize(c) < need || header->sectionViewportPosition(c) + need > view->viewport()->width())
            hidden << option.text;
    }
    return hidden;
}

QStringList HiddenCaptions(const QTreeView *view)
{
    return HiddenCaptions(view, view->header());
}

// The cells of a table whose text does not fit its cell, wrapped at its
// blanks where the view wraps: a word wider than the column, or the lines
// taller than the row.
QStringList CutCells(const QTableView *view)
{
    QStringList cut;
    const QFontMetrics metrics(view->font());
    // What the style leaves on each side of an item's text.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString text = model->index(r, c).data().toString();
            if (text.isEmpty())
                continue;
            const int width = view->columnWidth(c) - 2 * margin;
            const QRect need =
                metrics.boundingRect(QRect(0, 0, width, 100000), view->wordWrap() ? Qt::TextWordWrap : 0, text);
            if (need.width() > width || need.height() > view->rowHeight(r))
                cut << QStringLiteral("%1,%2 \"%3\" needs %4x%5 in %6x%7")
                           .arg(r)
                           .arg(c)
                           .arg(text)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(width)
                           .arg(view->rowHeight(r));
        }
    }
    return cut;
}

// The point sizes of a desktop's usual font and of two larger ones.
class FontSizes : public TFontSizeFixture {
protected:
    void SetUp() override
    {
        TFontSizeFixture::SetUp();
        if (HasFatalFailure())
            return;
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        // A gigabit adapter with the longest address and large counts, and
        // the loopback; a day of history for the archive.
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0")};
        source.Links[1].Speed = 1000000000;
        source.Links[1].InOctets = 1073741823ll;
        source.Links[1].OutOctets = 1048575ll;
        source.Links[1].InUcastPkts = 99999999;
        source.Links[1].OutUcastPkts = 9999999;
        source.AddAddress(1, "127.0.0.1");
        source.AddAddress(2, "192.168.100.200");
        std::vector<TTraficStatistic> records;
        for (int i = 0; i < 3; ++i)
            records.push_back(Record(Ip("192.168.100.200") + (uint32_t(i) << 24), QDate(2011, 9, 16), 1500000000ll + i,
                                     999 + i, 86399.0 - i));
        ASSERT_TRUE(WriteDatabase(services.DatabaseFileName, records));
    }

    // Shown and framed by the window manager, where a real display has one.
    // Qt learns a dialog's frame now and then only after it has asked, so
    // a dialog's frame is waited for but not required; the program's own
    // run (font_sizes.sh) reads its window's frame from the window manager.
    static void WaitFramed(QWidget *w, bool required = true)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            const auto framed = [w] { return Outline(w) != w->geometry(); };
            EXPECT_TRUE(QTest::qWaitFor(framed, required ? 5000 : 1000) || !required)
                << "no window manager framed the window";
        }
        QApplication::processEvents();
    }

    // The window with its frame, as Qt read the frame. Qt may read it while
    // the window manager is still putting the window into it, and then
    // keeps an empty frame that does not even hold the window: then the
    // window alone.
    static QRect Outline(const QWidget *w)
    {
        const QRect frame = w->frameGeometry();
        return frame.contains(w->geometry()) ? frame : w->geometry();
    }

    static QRect Screen(const QWidget *w) { return w->screen()->availableGeometry(); }
};

TEST_P(FontSizes, TheWindowFitsTheScreenAndShowsEveryTextOfEachPage)
{
    Open();
    WaitFramed(window.get());
    const QRect screen = Screen(window.get());
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << Text(window->frameGeometry()) << " on " << Text(screen);
    EXPECT_LE(window->width(), screen.width() * 9 / 10);
    EXPECT_LE(window->height(), screen.height() * 9 / 10);

    // The connection list as it first shows, still empty, and with its
    // rows, the details of the adapter below them.
    auto *list = Find<QTreeView>("lvConnections");
    EXPECT_EQ(HiddenCaptions(list), QStringList());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    window->TimerTimer();
    ASSERT_EQ(list->model()->rowCount(), 2);
    list->setCurrentIndex(list->model()->index(1, 0));
    auto *panel = Find<QWidget>("pnlInfo");
    ASSERT_TRUE(panel->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(HiddenCaptions(list), QStringList());
    // Where the screen left room, the window opened as wide as the rows
    // need; on a small one they may scroll, their captions still in sight.
    if (window->width() < screen.width() * 9 / 10) {
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible())
            << "the columns need " << list->header()->length() << " of " << list->viewport()->width();
    }
    EXPECT_GE(panel->height(), panel->minimumSizeHint().height()) << "the details keep their height beside the list";
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << "with the details shown: " << Text(window->frameGeometry());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
    // The chart's texts in the application's face, a little smaller than it.
    auto *chart = Find<QChartView>("Chart1")->chart();
    const auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
    for (const QFont &font : {axis->labelsFont(), axis->titleFont()}) {
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        EXPECT_GE(font.pointSizeF(), GetParam() * 0.8);
        EXPECT_LE(font.pointSizeF(), GetParam());
    }

    // The tree's captions, the archive's month too.
    auto *tree = Find<TNavigationTree>("tvNavigation");
    tree->expandAll();
    QApplication::processEvents();
    EXPECT_LE(static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(0), tree->viewport()->width());

    // Each other page.
    for (const int tag : {TagAddressInfo, TagQuotas, TagArchiveRoot}) {
        tree->SelectPage(tag);
        QApplication::processEvents();
        EXPECT_EQ(CutTexts(window.get()), QStringList()) << "page " << tag;
    }
    // The archive's day, its captions all in sight.
    tree->setCurrentItem(tree->topLevelItem(3)->child(0)->child(0));
    QApplication::processEvents();
    auto *archive = Find<QTreeView>("lvArchiveView");
    ASSERT_GE(archive->model()->rowCount(), 3);
    EXPECT_EQ(HiddenCaptions(archive), QStringList());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
}

// The caps page at the window's size: the use over its bar and each cell's
// figures in full, two rules with long figures.
TEST_P(FontSizes, TheCapsPageShowsEveryFigureInFull)
{
    services.Settings.UserConfigFolder = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(services.Settings.UserConfigFolder));
    QFile rules(QuotaRulesFileIn(services.Settings.UserConfigFolder));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(R"({"quotas": [
        {"name": "Мобильный интернет", "addresses": ["192.168.100.200"], "direction": "received",
         "limit_bytes": 1610612736, "period": "month", "start": 31, "warn_percent": [80]},
        {"name": "Домашний", "direction": "total", "limit_bytes": 1048576, "period": "days",
         "start": "2011-09-01", "length_days": 30}]})");
    rules.close();
    Open();
    WaitFramed(window.get());
    for (int i = 0; i < 4; ++i) {
        clock.Tick += 500;
        window->TimerTimer();
    }
    Find<TNavigationTree>("tvNavigation")->SelectPage(TagQuotas);
    EXPECT_FALSE(Find<QLabel>("lbQuotaError")->isVisible()) << qPrintable(Find<QLabel>("lbQuotaError")->text());
    QApplication::processEvents();
    auto *list = Find<QTreeView>("lvQuotas");
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Each line of each cell within its column, less what the view (and,
    // over the bar, the bar's frame and padding) takes from it, and the
    // lines within the row's height.
    const QFontMetrics metrics(list->font());
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    QStringList cut;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            const QModelIndex index = list->model()->index(r, c);
            const QRect cell = list->visualRect(index);
            const QStringList lines = index.data().toString().split(QLatin1Char('\n'));
            EXPECT_EQ(lines.size(), 2) << r << "," << c;
            // Over the bar, the room its delegate draws the figures in.
            const int room = c == TQuotaListModel::ColumnUsed
                ? TQuotaBarDelegate::Geometry(cell, metrics.height(), 0).Figures.width()
                : cell.width() - 2 * margin;
            for (const QString &line : lines)
                if (metrics.horizontalAdvance(line) > room)
                    cut << QStringLiteral("%1,%2 \"%3\" in %4").arg(r).arg(c).arg(line).arg(room);
            if (cell.height() < lines.size() * metrics.height())
                cut << QStringLiteral("%1,%2 %3 lines in %4 px").arg(r).arg(c).arg(lines.size()).arg(cell.height());
        }
    // Every column in sight, none behind a sideways scroll bar: the
    // projection and what is left per day are read without scrolling.
    EXPECT_EQ(HiddenCaptions(list), QStringList());
    const int last = list->header()->count() - 1;
    EXPECT_LE(list->header()->sectionViewportPosition(last) + list->header()->sectionSize(last),
              list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // What the rule counts, said under the list for the current rule.
    auto *details = Find<QLabel>("lbQuotaDetails");
    EXPECT_TRUE(details->isVisible());
    EXPECT_TRUE(details->text().contains(QStringLiteral("192.168.100.200"))) << qPrintable(details->text());
    EXPECT_EQ(cut, QStringList());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
}

// The path monitor's table in the window as it opens: every caption, host
// and note in sight, no column behind a sideways scroll bar.
TEST_P(FontSizes, ThePathTableFitsThePage)
{
    const uint32_t target = Ip("192.0.2.50");
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), target};
    services.Resolver = resolver;
    services.IcmpProbes = std::make_shared<TScriptedProbes>([target](uint32_t, uint8_t, TProbeId id) {
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, target, id, target, {}};
    });
    Open();
    WaitFramed(window.get());
    Find<TNavigationTree>("tvNavigation")->SelectPage(TagAddressInfo);
    Find<QLineEdit>("edAddress")->setText(QStringLiteral("target.example"));
    auto *monitor = Find<QPushButton>("bMonitor");
    monitor->click();
    monitor->click(); // stopped: the table stays, and only what the test gives it changes
    // The widest rows there are: long names, a note, a second responder,
    // a silent hop, seconds-long times and the end's reason.
    TPathSnapshot snapshot;
    snapshot.Target = target;
    const auto hop = [&](int ttl, uint32_t address, int64_t received, std::vector<double> rtts) {
        TPathHop h;
        h.Ttl = ttl;
        h.Sent = 99999;
        h.Received = received;
        for (const double ms : rtts)
            h.Rtt.Add(ms);
        if (address != 0) {
            h.Responders = {{address, received}};
            h.Latest = address;
        }
        snapshot.Hops.push_back(h);
    };
    hop(1, Ip("192.168.100.1"), 99999, {0.4, 1.2});
    hop(2, Ip("100.64.200.201"), 49999, {1234.5, 9999.9});
    hop(3, 0, 0, {});
    hop(4, Ip("203.0.113.254"), 99998, {1500.0, 2500.5});
    snapshot.Hops.back().Responders.push_back({Ip("203.0.113.253"), 1});
    hop(5, target, 99999, {1500.0, 3000.0});
    snapshot.Hops.back().Unreachable = TUnreachableKind::Prohibited;
    snapshot.TargetAnswered = true;
    ASSERT_TRUE(LossProbablyRateLimited(snapshot, 1));
    const std::map<TIpAddress, QString> names = {
        {Ip("192.168.100.1"), QStringLiteral("gateway.home.example")},
        {Ip("100.64.200.201"), QStringLiteral("ae-12.core1.city.provider.example")},
        {Ip("203.0.113.254"), QStringLiteral("edge-router.example")},
        {target, QStringLiteral("target.example")}};
    Find<TAddressInfoPage>("catAddressInfo")->PathModel()->Update(snapshot, names);
    // The page asks for the room, the window gives it.
    auto *page = Find<QWidget>("catAddressInfo");
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->width() >= page->minimumSizeHint().width(); }, 2000));
    QApplication::processEvents();

    auto *table = Find<QTableView>("tvPath");
    ASSERT_TRUE(table->isVisible());
    EXPECT_EQ(HiddenCaptions(table, table->horizontalHeader()), QStringList());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible())
        << "the columns need " << table->horizontalHeader()->length() << " of " << table->viewport()->width();
    EXPECT_EQ(CutCells(table), QStringList());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
    EXPECT_TRUE(Screen(window.get()).contains(window->frameGeometry())) << Text(window->frameGeometry());
}

TEST_P(FontSizes, TheAboutBoxGrowsWithTheFontAndFitsTheScreen)
{
    TRecordingShell shell;
    TRecordingMessageBoxes boxes;
    TAboutDialog dialog(shell, boxes);
    dialog.show();
    WaitFramed(&dialog, false);
    EXPECT_TRUE(Screen(&dialog).contains(Outline(&dialog))) << Text(Outline(&dialog));
    EXPECT_EQ(CutTexts(&dialog), QStringList());
    EXPECT_GE(dialog.width(), 311);
    EXPECT_GE(dialog.height(), 266);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "still of a fixed size";
}

TEST_P(FontSizes, TheQuotaRuleDialogShowsEveryText)
{
    TQuotaRuleDialog dialog({}, nullptr);
    dialog.show();
    WaitFramed(&dialog, false);
    EXPECT_TRUE(Screen(&dialog).contains(Outline(&dialog))) << Text(Outline(&dialog));
    EXPECT_EQ(CutTexts(&dialog), QStringList());
}

INSTANTIATE_TEST_SUITE_P(, FontSizes, ::testing::Values(9, 11, 14), [](const ::testing::TestParamInfo<int> &info) {
    return "Points" + std::to_string(info.param);
});

// The desktop's font changed while the program runs: the tree, the lists,
// the details and the chart follow it.
class FontChange : public FontSizes {};

TEST_P(FontChange, TheOpenWindowFollowsALargerFont)
{
    Open();
    WaitFramed(window.get());
    window->TimerTimer();
    auto *list = Find<QTreeView>("lvConnections");
    list->setCurrentIndex(list->model()->index(1, 0));
    auto *tree = Find<TNavigationTree>("tvNavigation");
    const int treeBefore = tree->width();
    const int listBefore = list->minimumWidth();

    QFont font = QApplication::font();
    font.setPointSize(14);
    QApplication::setFont(font);
    QApplication::processEvents();
    window->resize(window->size().expandedTo(window->minimumSizeHint()));
    QApplication::processEvents();
    EXPECT_GT(tree->width(), treeBefore);
    EXPECT_GT(list->minimumWidth(), listBefore);
    EXPECT_EQ(HiddenCaptions(list), QStringList());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
    const auto *axis = qobject_cast<QValueAxis *>(Find<QChartView>("Chart1")->chart()->axes(Qt::Vertical).first());
    EXPECT_GE(axis->labelsFont().pointSizeF(), 14 * 0.8);
    for (const int tag : {TagAddressInfo, TagQuotas}) {
        tree->SelectPage(tag);
        QApplication::processEvents();
        EXPECT_EQ(CutTexts(window.get()), QStringList()) << "page " << tag;
    }
}

INSTANTIATE_TEST_SUITE_P(, FontChange, ::testing::Values(9), [](const ::testing::TestParamInfo<int> &info) {
    return "Points" + std::to_string(info.param);
});

// At the usual font the window keeps its classic height (it is as wide as
// the tree's captions and the list's rows need) and the About box its size.
class ClassicSizes : public FontSizes {};

TEST_P(ClassicSizes, AtTheUsualFontTheWindowKeepsItsHeightAndTheAboutBoxItsSize)
{
    Open();
    WaitFramed(window.get());
    const int menu = window->menuWidget()->height();
    const QRect screen = Screen(window.get());
    if (screen.width() * 9 / 10 < 739 || screen.height() * 9 / 10 < 519 + menu)
        GTEST_SKIP() << "a screen too small for the classic size";
    EXPECT_EQ(window->height(), 519 + menu);
    EXPECT_GE(window->width(), 739);
    TRecordingShell shell;
    TRecordingMessageBoxes boxes;
    TAboutDialog dialog(shell, boxes);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(311, 266));
}

INSTANTIATE_TEST_SUITE_P(, ClassicSizes, ::testing::Values(9), [](const ::testing::TestParamInfo<int> &info) {
    return "Points" + std::to_string(info.param);
});

} // namespace
