// The navigation tree built from the loaded statistics, the page switch and
// the archive list.

#include "app/lists/ArchiveListModel.h"
#include "lanmon/DisplayText.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Checks how the navigation tree is built from the statistics records, which page a selected entry
// brings up and what the archive list shows for a day or a month. Start writes the records to a
// database, opens the window on it and looks up the tree, the archive list and the archive's root
// entry, so it has to run before the helpers that use those pointers. The tests then select
// entries, or move the clock and call TimerTimer, and read back the tree's texts, the visible
// pages and the list's rows.
constexpr int TagRole = Qt::UserRole;
// Goes with the tag, which is 1 on a day, 2 on a month, 0 on the archive root and negative on the
// entries of the other pages. On a day or a month this role holds a day number. For a month it is
// the day of one of its records, from which the whole month has to be found.
constexpr int DataRole = Qt::UserRole + 1;

// Goes by the model's role and not by the caption or the position, so a totals row in the wrong
// place is still recognised.
bool IsTotals(const QTreeView *list, int row)
{
    return list->model()->index(row, 0).data(TArchiveListModel::TotalsRole).toBool();
}

QString Text(const QTreeView *list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// Holds the window's tree and archive list for the tests. The three pointers at the end are null
// until Start has run, and the helpers use them without a check.
class NavigationTree : public TWindowFixture {
protected:
    // The expected sizes are written with a decimal point, as in "1.50 Kb", so the default locale
    // is fixed before the window exists.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override
    {
        // The window goes first, then the locale is put back. The default locale belongs to the
        // whole process, and a test that switched to Russian would otherwise change the texts in
        // later tests.
        TWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // Starts the window on a database holding the records given.
    void Start(const std::vector<TTraficStatistic> &records)
    {
        // The services have to be filled in before Open, which starts the window on the database
        // they name.
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        // Without records no database is written, which is how the test of the empty archive
        // starts.
        if (!records.empty()) {
            ASSERT_TRUE(WriteDatabase(services.DatabaseFileName, records));
        }
        Open();
        tree = Find<QTreeWidget>("tvNavigation");
        archive = Find<QTreeView>("lvArchiveView");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(tree->topLevelItemCount(), 5);
        // The archive's root is the fourth of the five entries. Its children are the months, and
        // theirs are the days.
        root = tree->topLevelItem(3);
        // Loading must neither drop nor merge records, so two records of one address and day count
        // as two.
        ASSERT_EQ(window->StatisticManager()->Count(), static_cast<int>(records.size()));
    }

    static QStringList Texts(const QTreeWidgetItem *parent)
    {
        QStringList texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }
    QTreeWidgetItem *Month(const QDate &date) const
    {
        // Compares captions, so any date of the month will do: 1 and 16 November 2011 both give
        // "2011 Ноябрь". The result is null when the month has no entry.
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == MonthCaption(DayNumberOf(date)))
                return root->child(i);
        return nullptr;
    }
    QTreeWidgetItem *Day(const QDate &date) const
    {
        QTreeWidgetItem *month = Month(date);
        // The condition also tests the month, so a date whose month is not in the tree gives null.
        // The texts have two digits, "05" for the fifth.
        for (int i = 0; month && i < month->childCount(); ++i)
            if (month->child(i)->text(0) == date.toString(QStringLiteral("dd")))
                return month->child(i);
        return nullptr;
    }
    // The rows of the records; the totals row is left out.
    QStringList Column(int column) const
    {
        QStringList texts;
        // Reads the rows through the view's own model, so the texts come in the order the list
        // shows, sorted or not.
        for (int i = 0; i < archive->model()->rowCount(); ++i)
            if (!IsTotals(archive, i))
                texts << Text(archive, i, column);
        return texts;
    }
    // Counts through Column, so the totals row is not included.
    int Rows() const { return static_cast<int>(Column(0).size()); }
    // The texts of the last row when it is the totals row.
    QStringList Totals() const
    {
        const int count = archive->model()->rowCount();
        // An empty list, or one that ends in an ordinary row, gives a marker text that no expected
        // totals equal. This way a misplaced totals row fails the comparison.
        if (count == 0 || !IsTotals(archive, count - 1))
            return {QStringLiteral("<no totals row last>")};
        QStringList texts;
        for (int c = 0; c < 5; ++c)
            texts << Text(archive, count - 1, c);
        return texts;
    }
    // isVisibleTo asks whether the page would show if the window did, so the answer does not
    // depend on the window being on the screen.
    bool Shown(const char *page) const { return window->findChild<QWidget *>(page)->isVisibleTo(window.get()); }
    QString Pages() const
    {
        // Joins the names of all visible pages. Comparing the result with a single name therefore
        // also proves that the other four are hidden.
        QStringList shown;
        for (const char *page : {"catConnections", "catArchive", "catAddressInfo", "catQuotas", "catApps"})
            if (Shown(page))
                shown << QLatin1String(page);
        return shown.join(QLatin1Char(' '));
    }

    QTreeWidget *tree = nullptr;
    QTreeView *archive = nullptr;
    QTreeWidgetItem *root = nullptr;
};

// In the order A, B, C these addresses are neither ascending (B, C, A) nor descending (A, C, B),
// so a list in recorded order can be told from a sorted one.
const uint32_t A = Ip("192.168.0.10");
const uint32_t B = Ip("10.0.0.2");
const uint32_t C = Ip("172.16.5.1");

TEST_F(NavigationTree, StartsOnTheConnectionsPage)
{
    Start({Record(A, QDate(2011, 11, 16))});
    EXPECT_EQ(Texts(tree->invisibleRootItem()),
              QStringList(
                  {"Активные подключения", "Информация об адресе", "Лимиты трафика", "Архив статистики", "Приложения"}))
        << "the caps come before the archive's months, however many";
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(Pages(), "catConnections");
    // The category is the tag of the selected entry, here -1 for the connections.
    EXPECT_EQ(window->Category(), -1);
    EXPECT_FALSE(root->isExpanded());
    // Tags, data and pictures of the four top-level entries.
    const int tags[] = {-1, -2, -3, 0};
    // The pictures are compared as 32 by 32 images, by their pixels, since two separate icons may
    // still look the same. With the month's picture there are five, which makes ten pairs.
    QList<QImage> pictures;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->data(0, TagRole).toInt(), tags[i]);
        EXPECT_EQ(tree->topLevelItem(i)->data(0, DataRole).toInt(), 0);
        EXPECT_FALSE(tree->topLevelItem(i)->icon(0).isNull());
        pictures << tree->topLevelItem(i)->icon(0).pixmap(32, 32).toImage();
    }
    // Each entry has a picture of its own; the caps' is not a month's.
    pictures << root->child(0)->icon(0).pixmap(32, 32).toImage();
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}

TEST_F(NavigationTree, PutsTheNewestMonthAndDayFirst)
{
    // The records go in oldest first, while the tree is filled from the last record back. That is
    // why November precedes October and 16 precedes 05, and why November's day number is that of
    // the 16th.
    Start({Record(A, QDate(2011, 10, 30)), Record(A, QDate(2011, 11, 5)), Record(A, QDate(2011, 11, 16))});
    EXPECT_EQ(Texts(root), QStringList({"2011 Ноябрь", "2011 Октябрь"}));
    QTreeWidgetItem *november = root->child(0);
    EXPECT_EQ(Texts(november), QStringList({"16", "05"}));
    EXPECT_EQ(Texts(root->child(1)), QStringList({"30"}));

    EXPECT_EQ(november->data(0, TagRole).toInt(), 2);
    EXPECT_EQ(november->data(0, DataRole).toInt(), DayNumberOf(QDate(2011, 11, 16))) << "the first record met";
    EXPECT_EQ(november->child(1)->data(0, TagRole).toInt(), 1);
    EXPECT_EQ(november->child(1)->data(0, DataRole).toInt(), DayNumberOf(QDate(2011, 11, 5)));
    EXPECT_FALSE(november->icon(0).isNull());
    EXPECT_FALSE(november->child(0)->icon(0).isNull());
    EXPECT_NE(november->icon(0).cacheKey(), november->child(0)->icon(0).cacheKey()) << "months and days look apart";
}

TEST_F(NavigationTree, KeepsTheSameMonthOfTwoYearsApart)
{
    Start({Record(A, QDate(2010, 11, 3)), Record(A, QDate(2011, 11, 3))});
    EXPECT_EQ(Texts(root), QStringList({"2011 Ноябрь", "2010 Ноябрь"}));
    EXPECT_EQ(Texts(root->child(0)), QStringList({"03"}));
    EXPECT_EQ(Texts(root->child(1)), QStringList({"03"}));
}

TEST_F(NavigationTree, ListsADayOnceForAllItsAddresses)
{
    const QDate day(2011, 11, 16);
    // The first record covers the units: 1536 / 1024 is 1.50 Kb, 3221225472 is 3 * 1024^3 and so
    // 3.00 Gb, and 3661 seconds are 1 hour, 1 minute and 1 second. Sizes below 1024 stay in bytes,
    // as 512 does.
    Start({Record(A, day, 1536, 3221225472ll, 3661.0), Record(B, day, 512, 0, 59.0), Record(C, day, 0, 2048, 0.0)});
    ASSERT_EQ(Texts(root), QStringList({"2011 Ноябрь"}));
    EXPECT_EQ(Texts(root->child(0)), QStringList({"16"}));

    tree->setCurrentItem(Day(day));
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_TRUE(root->isExpanded()) << "selecting an entry opens its ancestors";
    ASSERT_EQ(Rows(), 3);
    const QStringList first = {"2011.11.16", "192.168.0.10", "1.50 Kb", "3.00 Gb", "01:01:01"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(Text(archive, 0, c), first[c]) << "column " << c;
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", "172.16.5.1"})) << "list order";
    EXPECT_EQ(Column(2), QStringList({"1.50 Kb", "512 b", "0 b"}));
    EXPECT_EQ(Column(4), QStringList({"01:01:01", "00:00:59", "00:00:00"}));
}

// Years of history, several addresses a day, and a clock that was once set
// back (a day recorded again after later ones): every month and day is
// listed once, where a walk of the records from the last one back first
// meets it.
TEST_F(NavigationTree, ListsEveryDayOfYearsOfHistoryOnceInTheOrderTheRecordsGive)
{
    std::vector<TTraficStatistic> records;
    for (QDate day(2009, 1, 30); day <= QDate(2011, 3, 2); day = day.addDays(1))
        for (uint32_t ip : {A, B, C})
            records.push_back(Record(ip, day));
    // These follow the records of March 2011. Going back from the end, December 2008 is met first
    // and June 2010 second, with 15 as June's first day although the 30th is later.
    records.push_back(Record(A, QDate(2010, 6, 15)));
    records.push_back(Record(B, QDate(2010, 6, 15)));
    records.push_back(Record(C, QDate(2008, 12, 31)));
    Start(records);

    // The expected months and days are worked out here from the records alone, as two lists that
    // share an index.
    QStringList months;
    QList<QStringList> days;
    QList<int> dayNumbers;
    // The condition tests i before lowering it, so the body sees size() - 1 down to 0 and the
    // unsigned index is never used after it wraps.
    for (auto i = records.size(); i-- > 0;) {
        const QDate date = DateOfDayNumber(records[i].Date);
        const QString month = MonthCaption(records[i].Date);
        qsizetype m = months.indexOf(month);
        if (m < 0) {
            months << month;
            days << QStringList();
            m = months.size() - 1;
        }
        const QString day = date.toString(QStringLiteral("dd"));
        // A day keeps the place where it was first met. Records of other addresses, or older ones
        // of the same day, add nothing.
        if (!days[m].contains(day))
            days[m] << day;
    }
    // Has to hold before the loop below, which uses a child's number as an index into months and
    // days.
    ASSERT_EQ(Texts(root), months);
    EXPECT_EQ(months.first(), "2008 Декабрь");
    EXPECT_EQ(months.at(1), "2010 Июнь") << "the day recorded again puts its month back in front";
    for (int m = 0; m < root->childCount(); ++m) {
        const QTreeWidgetItem *month = root->child(m);
        EXPECT_EQ(Texts(month), days[m]) << months[m].toStdString();
        for (int d = 0; d < month->childCount(); ++d) {
            const QTreeWidgetItem *day = month->child(d);
            EXPECT_EQ(day->data(0, TagRole).toInt(), 1);
            // The stored day number must lead back to the texts of both the day and its month, or
            // a selected entry would list another date than it shows.
            EXPECT_EQ(DateOfDayNumber(day->data(0, DataRole).toInt()).toString(QStringLiteral("dd")), day->text(0));
            EXPECT_EQ(MonthCaption(day->data(0, DataRole).toInt()), month->text(0));
        }
    }
    EXPECT_EQ(Texts(Month(QDate(2010, 6, 1))).first(), "15");

    // A day of the long history chosen by keyboard lists its three records.
    tree->setFocus();
    tree->setCurrentItem(Month(QDate(2009, 2, 1)));
    // Right opens the month and Down steps to its first entry, the newest day, which is the 28th
    // in February 2009.
    QTest::keyClick(tree, Qt::Key_Right);
    QTest::keyClick(tree, Qt::Key_Down);
    ASSERT_EQ(tree->currentItem(), Day(QDate(2009, 2, 28)));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", "172.16.5.1"}));
}

TEST_F(NavigationTree, WritesSizesInTheUsersLocale)
{
    // Set before Start, so the window is created under the Russian locale. TearDown puts the C
    // locale back.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    const QDate day(2011, 11, 16);
    Start({Record(A, day, 1536, 123456789, 3661.0)});
    tree->setCurrentItem(Day(day));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Text(archive, 0, 0), "2011.11.16") << "points in every locale";
    EXPECT_EQ(Text(archive, 0, 2), "1,50 Kb");
    // 123456789 / 1048576 is 117.7376, rounded to two places and written with a comma.
    EXPECT_EQ(Text(archive, 0, 3), "117,74 Mb");
}

TEST_F(NavigationTree, ListsAMonthInListOrderAndTwoRecordsOfOneDayTwice)
{
    Start({Record(A, QDate(2011, 11, 16)), Record(B, QDate(2011, 10, 31)), Record(B, QDate(2011, 11, 1)),
           Record(A, QDate(2011, 11, 30)), Record(A, QDate(2011, 12, 1)), Record(A, QDate(2011, 11, 16))});
    // 31 October and 1 December lie just outside the month and drop out. The others keep their
    // recorded order, and the two records of address A for the 16th stay separate, first and last.
    tree->setCurrentItem(Month(QDate(2011, 11, 1)));
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_EQ(Column(0), QStringList({"2011.11.16", "2011.11.01", "2011.11.30", "2011.11.16"}));
}

// The last day is given as a number, so the expected end of the range does not come from a date
// calculation.
struct TMonthCase {
    int year;
    int month;
    int lastDay;
};

class MonthRange : public NavigationTree, public ::testing::WithParamInterface<TMonthCase> {};

TEST_P(MonthRange, CoversTheFirstToTheLastDayOfTheMonth)
{
    const TMonthCase &c = GetParam();
    const QDate first(c.year, c.month, 1);
    const QDate last(c.year, c.month, c.lastDay);
    // The month entry takes its day from the middle of the month.
    Start({Record(A, first.addDays(-1)), Record(A, first), Record(A, last), Record(A, last.addDays(1)),
           Record(B, QDate(c.year, c.month, 14))});
    tree->setCurrentItem(Month(first));
    // The 14th is the last record and so the first one met from the end, which makes it the
    // month's day number. The range must reach from there to both ends of the month.
    ASSERT_EQ(tree->currentItem()->data(0, DataRole).toInt(), DayNumberOf(QDate(c.year, c.month, 14)));
    // The records one day before the first and one day after the last are missing here. The 14th
    // comes last because it was recorded last.
    EXPECT_EQ(Column(0),
              QStringList({first.toString(QStringLiteral("yyyy.MM.dd")), last.toString(QStringLiteral("yyyy.MM.dd")),
                           QDate(c.year, c.month, 14).toString(QStringLiteral("yyyy.MM.dd"))}));
}

// The February cases cover the leap year rules: 2012 divides by 4 and has 29 days, 1900 divides by
// 100 but not by 400 and has 28, and 2000 divides by 400 and has 29. For December the day after
// the last falls in the next year.
INSTANTIATE_TEST_SUITE_P(Gregorian, MonthRange,
                         ::testing::Values(TMonthCase{2011, 11, 30}, TMonthCase{2011, 12, 31}, TMonthCase{2012, 2, 29},
                                           TMonthCase{2011, 2, 28}, TMonthCase{1900, 2, 28}, TMonthCase{2000, 2, 29}));

// A case names an entry and what selecting it must give: the value of Category() and the text of
// Pages(). A month takes two steps, the archive root and then the month's caption.
struct TPageCase {
    const char *entry; // path of texts below the invisible root, '/'-separated
    int category;
    const char *pages;
};

class PageSwitch : public NavigationTree, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(PageSwitch, ShowsThePageOfTheEntrysTag)
{
    const TPageCase &c = GetParam();
    Start({Record(A, QDate(2011, 11, 16))});
    tree->setCurrentItem(Day(QDate(2011, 11, 16))); // from the archive page...
    ASSERT_EQ(Rows(), 1);

    QTreeWidgetItem *entry = tree->invisibleRootItem();
    // Goes down one level for each part of the path. The case's text is UTF-8, as the captions are
    // Cyrillic.
    for (const QString &text : QString::fromUtf8(c.entry).split(QLatin1Char('/'))) {
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < entry->childCount(); ++i)
            if (entry->child(i)->text(0) == text)
                next = entry->child(i);
        // A caption that is not found ends the test with its name, before the null entry is used.
        ASSERT_NE(next, nullptr) << text.toStdString();
        entry = next;
    }
    tree->setCurrentItem(entry); // ...to the entry of the case
    EXPECT_EQ(window->Category(), c.category);
    EXPECT_EQ(Pages(), QString::fromLatin1(c.pages));
    // The row comes from the day selected at the start. The month's entry refills the list, but
    // with the same single record.
    EXPECT_EQ(Rows(), 1) << "the archive keeps its rows, hidden or not";
}

INSTANTIATE_TEST_SUITE_P(Tags, PageSwitch,
                         ::testing::Values(TPageCase{"Активные подключения", -1, "catConnections"},
                                           TPageCase{"Информация об адресе", -2, "catAddressInfo"},
                                           TPageCase{"Архив статистики", 0, "catArchive"}, // its hint
                                           TPageCase{"Архив статистики/2011 Ноябрь", 2, "catArchive"},
                                           TPageCase{"Лимиты трафика", -3, "catQuotas"},
                                           TPageCase{"Приложения", -4, "catApps"}));

TEST_F(NavigationTree, RefillsTheListFromDayToDayAndFromDayToMonth)
{
    Start({Record(A, QDate(2011, 11, 5)), Record(B, QDate(2011, 11, 16)), Record(C, QDate(2011, 11, 16))});
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2", "172.16.5.1"}));
    // Both entries have the tag 1 and the same page, so the list must be refilled on a change of
    // the day number alone.
    tree->setCurrentItem(Day(QDate(2011, 11, 5)));
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10"}));
    tree->setCurrentItem(Month(QDate(2011, 11, 5)));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", "172.16.5.1"}));
}

TEST_F(NavigationTree, ShowsTheArchivePageAgainAfterTheArchiveRoot)
{
    Start({Record(A, QDate(2011, 11, 16))});
    tree->setCurrentItem(root);
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_FALSE(archive->isVisibleTo(window.get())) << "the root shows its hint, not a list";
    // The root and the day share a page, so the list's own visibility is what shows the change
    // from the hint to the rows.
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_TRUE(archive->isVisibleTo(window.get()));
    EXPECT_EQ(Rows(), 1);
}

TEST_F(NavigationTree, ShowsRecordsOfTheRunUnderExistingEntries)
{
    // The clock stands on the day of the stored record, so the record made by the tick belongs to
    // an entry the tree already has.
    clock.Day = DayNumberOf(QDate(2011, 11, 16));
    source.Links = {Row(2, "eth0")};
    source.AddAddress(2, "10.0.0.2");
    Start({Record(A, QDate(2011, 11, 16))});
    window->TimerTimer(); // today's record of 10.0.0.2 is created by the accounting
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2"}));
}

TEST_F(NavigationTree, AnEmptyArchiveSaysWhereItsStatisticsWillAppearUntilTheFirstTick)
{
    clock.Day = DayNumberOf(QDate(2011, 11, 16));
    source.Links = {Row(2, "eth0")};
    source.AddAddress(2, "10.0.0.2");
    Start({});
    EXPECT_EQ(root->childCount(), 0);
    // Without children the root must not offer an arrow that would open nothing.
    EXPECT_EQ(root->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    auto *notice = Find<QLabel>("lblArchiveEmpty");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisibleTo(window.get()));

    tree->setCurrentItem(root);
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_TRUE(notice->isVisibleTo(window.get()));
    EXPECT_FALSE(archive->isVisibleTo(window.get()));
    EXPECT_EQ(notice->text(), "Статистика появится здесь, когда программа посчитает трафик.");
    EXPECT_FALSE(notice->text().contains(QLatin1Char('\n')));

    // The first tick records the day: the tree lists it at once, and the
    // archive root, no longer empty, says to choose a month or a day.
    window->TimerTimer();
    EXPECT_EQ(Texts(root), QStringList({"2011 Ноябрь"}));
    // The new month arrives while the root is selected. The selection must not move to it, and the
    // notice has to change its text without a new selection.
    EXPECT_EQ(tree->currentItem(), root);
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_TRUE(notice->isVisibleTo(window.get()));
    EXPECT_FALSE(archive->isVisibleTo(window.get()));
    EXPECT_EQ(notice->text(), "Выберите месяц или день в дереве слева, чтобы увидеть его статистику.");
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_FALSE(notice->isVisibleTo(window.get()));
    EXPECT_TRUE(archive->isVisibleTo(window.get()));
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2"}));
}

TEST_F(NavigationTree, DaysAndMonthsFirstRecordedInTheRunJoinTheTreeInTheirPlace)
{
    // The last day of November, so that a step of one day later on also begins a new month.
    clock.Day = DayNumberOf(QDate(2011, 11, 30));
    source.Links = {Row(2, "eth0"), Row(3, "eth1")};
    source.AddAddress(2, "10.0.0.2");
    Start({Record(A, QDate(2011, 10, 30)), Record(A, QDate(2011, 11, 16))});
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    // Kept as a pointer, so the comparison further down also fails if the entry was replaced by a
    // new one with the same text.
    QTreeWidgetItem *selected = tree->currentItem();

    window->TimerTimer();
    EXPECT_EQ(Texts(root), QStringList({"2011 Ноябрь", "2011 Октябрь"}));
    EXPECT_EQ(Texts(Month(QDate(2011, 11, 1))), QStringList({"30", "16"}));
    // A second address on the same day adds no entry.
    source.AddAddress(3, "10.0.0.3");
    window->TimerTimer();
    EXPECT_EQ(Texts(Month(QDate(2011, 11, 1))), QStringList({"30", "16"}));

    // Local midnight at the end of the month: a new month and its first day.
    clock.Day += 1;
    window->TimerTimer();
    EXPECT_EQ(Texts(root), QStringList({"2011 Декабрь", "2011 Ноябрь", "2011 Октябрь"}));
    QTreeWidgetItem *december = root->child(0);
    EXPECT_EQ(Texts(december), QStringList({"01"}));
    EXPECT_EQ(december->data(0, TagRole).toInt(), 2);
    EXPECT_EQ(december->data(0, DataRole).toInt(), DayNumberOf(QDate(2011, 12, 1)));
    EXPECT_EQ(december->child(0)->data(0, TagRole).toInt(), 1);
    EXPECT_EQ(december->child(0)->data(0, DataRole).toInt(), DayNumberOf(QDate(2011, 12, 1)));
    EXPECT_FALSE(december->icon(0).isNull());
    EXPECT_FALSE(december->child(0)->icon(0).isNull());
    EXPECT_EQ(tree->currentItem(), selected) << "the selection stays where the user put it";
    EXPECT_EQ(window->Category(), 1);

    // A clock set back finds the day's place among the others.
    clock.Day = DayNumberOf(QDate(2011, 11, 20));
    window->TimerTimer();
    EXPECT_EQ(Texts(Month(QDate(2011, 11, 1))), QStringList({"30", "20", "16"}));
    // Earlier than all the months in the tree, so September goes to the end, where the 20th above
    // had to go between two days.
    clock.Day = DayNumberOf(QDate(2011, 9, 1));
    window->TimerTimer();
    EXPECT_EQ(Texts(root), QStringList({"2011 Декабрь", "2011 Ноябрь", "2011 Октябрь", "2011 Сентябрь"}));

    // The clock now stands in September, yet December still lists the records that both addresses
    // got on its first day.
    tree->setCurrentItem(december->child(0));
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2", "10.0.0.3"}));
}

TEST_F(NavigationTree, APeriodEndsWithItsTotals)
{
    const QDate day(2011, 11, 16);
    Start({Record(A, day, 1536, 3221225472ll, 3661.0), Record(B, day, 512, 0, 59.0),
           Record(C, day, 0, 2048, 23 * 3600.0), Record(A, QDate(2011, 11, 17), 1024, 1024, 2 * 3600.0),
           Record(A, QDate(2011, 12, 1), 1 << 20, 0, 60.0)});
    tree->setCurrentItem(Day(day));
    EXPECT_EQ(Rows(), 3);
    // Received: 1536 + 512 + 0 = 2048, or 2.00 Kb. Time: 3661 + 59 + 82800 = 86520 seconds, or
    // 24:02:00, so the hours run on past 24 and do not turn into days.
    EXPECT_EQ(Totals(), QStringList({"Итого", "", "2.00 Kb", "3.00 Gb", "24:02:00"}));
    const QModelIndex totals = archive->model()->index(archive->model()->rowCount() - 1, 0);
    EXPECT_FALSE(totals.flags() & Qt::ItemIsSelectable);
    // The model's font is resolved against the list's, which fills in what the model leaves unset.
    EXPECT_TRUE(totals.data(Qt::FontRole).value<QFont>().resolve(archive->font()).bold());

    tree->setCurrentItem(Month(day));
    EXPECT_EQ(Rows(), 4);
    // The record of the 17th adds 1024 bytes and two hours, giving 3072 bytes and 93720 seconds.
    // The megabyte of 1 December stays out.
    EXPECT_EQ(Totals(), QStringList({"Итого", "", "3.00 Kb", "3.00 Gb", "26:02:00"}));
    tree->setCurrentItem(Day(QDate(2011, 12, 1)));
    EXPECT_EQ(Totals(), QStringList({"Итого", "", "1.00 Mb", "0 b", "00:01:00"}));
}

TEST_F(NavigationTree, TheTotalsRowStaysLastWhateverTheSort)
{
    const QDate day(2011, 11, 16);
    // Totals that would sort first or in the middle by their texts.
    Start({Record(A, day, 900, 5, 30.0), Record(B, day, 100, 3000000, 59.0), Record(C, day, 5000, 0, 0.0)});
    tree->setCurrentItem(Day(day));
    for (int column = 0; column < 5; ++column)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Sorted like a record, the totals row would move: its address is empty, and its sizes
            // are sums that a descending order would put first.
            archive->sortByColumn(column, order);
            EXPECT_EQ(Totals().value(0), "Итого") << "column " << column << ", order " << order;
            EXPECT_EQ(Rows(), 3);
        }
    // A refill under a chosen order keeps it last too.
    archive->sortByColumn(2, Qt::DescendingOrder);
    tree->setCurrentItem(Month(day));
    EXPECT_EQ(Totals().value(0), "Итого");
}

TEST_F(NavigationTree, AnEmptySelectionKeepsThePageAndTheList)
{
    Start({Record(A, QDate(2011, 11, 16))});
    tree->setCurrentItem(Day(QDate(2011, 11, 16)));
    // Clearing the current entry must not be taken for a choice of another page, so the category
    // stays 1, the tag of the day selected before.
    tree->setCurrentItem(nullptr);
    EXPECT_EQ(window->Category(), 1);
    EXPECT_EQ(Pages(), "catArchive");
    EXPECT_EQ(Rows(), 1);
    // Selecting an entry again works as before.
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(Pages(), "catConnections");
}

TEST_F(NavigationTree, SortsTheArchiveOnlyOnceAColumnIsChosen)
{
    const QDate day(2011, 11, 16);
    Start({Record(A, day), Record(B, day), Record(C, day)});
    tree->setCurrentItem(Day(day));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "10.0.0.2", "172.16.5.1"}));
    window->show();
    QHeaderView *header = archive->header();
    // The middle of the address caption, in the coordinates of the header's viewport and away from
    // the section borders, where a press would start resizing the column.
    const QPoint ip(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, ip);
    EXPECT_EQ(Column(1), QStringList({"10.0.0.2", "172.16.5.1", "192.168.0.10"}));
    // The first click sorts ascending, and a second one on the same caption turns the order round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, ip);
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "172.16.5.1", "10.0.0.2"}));
    // A refill keeps the chosen order.
    tree->setCurrentItem(Month(day));
    EXPECT_EQ(Column(1), QStringList({"192.168.0.10", "172.16.5.1", "10.0.0.2"}));
}

} // namespace
