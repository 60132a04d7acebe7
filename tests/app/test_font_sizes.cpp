// The windows at the desktop's font size, shown on a real X display with a
// window manager (font_sizes.sh): every text fits where it is shown, no list
// hides a column caption, and the window and the About box fit the screen.
// Each case sets the application's font as a desktop's settings would.

#include "AboutDialog.h"
#include "NavigationTree.h"
#include "QStringPrinter.h"
#include "QuotaRuleDialog.h"
#include "StatisticsFixture.h"
#include "FontSizeFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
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
                cut << QStringLiteral("%1 \"%2\" in %3x%4").arg(name, label->text()).arg(room.width()).arg(room.height());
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
QStringList HiddenCaptions(const QTreeView *view)
{
    QStringList hidden;
    const QHeaderView *header = view->header();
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
            records.push_back(Record(Ip("192.168.100.200") + (uint32_t(i) << 24), QDate(2011, 9, 16),
                                     1500000000ll + i, 999 + i, 86399.0 - i));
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
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "the columns need " << list->header()->length()
                                                               << " of " << list->viewport()->width();
    }
    EXPECT_GE(panel->height(), panel->minimumSizeHint().height()) << "the details keep their height beside the list";
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << "with the details shown: " << Text(window->frameGeometry());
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
    tree->setCurrentItem(tree->topLevelItem(2)->child(0)->child(0));
    QApplication::processEvents();
    auto *archive = Find<QTreeView>("lvArchiveView");
    ASSERT_GE(archive->model()->rowCount(), 3);
    EXPECT_EQ(HiddenCaptions(archive), QStringList());
    EXPECT_EQ(CutTexts(window.get()), QStringList());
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

INSTANTIATE_TEST_SUITE_P(, FontSizes, ::testing::Values(9, 11, 14),
                         [](const ::testing::TestParamInfo<int> &info) { return "Points" + std::to_string(info.param); });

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
    const auto *axis =
        qobject_cast<QValueAxis *>(Find<QChartView>("Chart1")->chart()->axes(Qt::Vertical).first());
    EXPECT_GE(axis->labelsFont().pointSizeF(), 14 * 0.8);
    for (const int tag : {TagAddressInfo, TagQuotas}) {
        tree->SelectPage(tag);
        QApplication::processEvents();
        EXPECT_EQ(CutTexts(window.get()), QStringList()) << "page " << tag;
    }
}

INSTANTIATE_TEST_SUITE_P(, FontChange, ::testing::Values(9),
                         [](const ::testing::TestParamInfo<int> &info) { return "Points" + std::to_string(info.param); });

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

INSTANTIATE_TEST_SUITE_P(, ClassicSizes, ::testing::Values(9),
                         [](const ::testing::TestParamInfo<int> &info) { return "Points" + std::to_string(info.param); });

} // namespace
