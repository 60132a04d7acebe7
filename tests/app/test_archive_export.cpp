// "Экспорт в CSV…" on the archive list: the rows listed for the chosen
// period, in the list's order and without the totals row, in the report's
// CSV form, written where the save dialog says; a failed write is told with
// the system's reason and leaves nothing behind.

#include "tests/app/CommandRecorders.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/widgets/SaveFileDialog.h"
#include "tests/app/StatisticsFixture.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Runs the archive's CSV export from end to end: a small database is written, the window is opened
// on it and November 2011 is chosen, then the export action is triggered and the resulting file is
// compared in full with the lines below. A test sets saveDialog.Answer before the trigger, and
// afterwards reads the dialog's and the message boxes' records of what was asked and shown. SetUp
// leaves the list unsorted; the parameterised test sorts it by header clicks, while the
// ArchiveExportOnce tests take it in the records' order.
const QString Header = QStringLiteral("date,address,received,sent,online_seconds,max_speed\n");
const QString First = QStringLiteral("2011-11-01,10.0.0.9,1048576,2048,3600.000,1500\n");
// 5368709243 needs more than 32 bits: cut to 32 it would read 1073741947, so the line also proves
// that the count stays wide all the way to the file.
const QString BigOne = QStringLiteral("2011-11-16,10.0.0.10,5368709243,7,59.500,70000\n");
const QString SmallOne = QStringLiteral("2011-11-16,10.0.0.10,24,6,0.250,9000\n");
const QString Last = QStringLiteral("2011-11-30,10.0.0.9,5,5,86399.000,1\n");

struct TExportCase {
    int column; // -1: unsorted, in the records' order
    int clicks; // 1: ascending, 2: descending
    // The data lines expected after Header, top to bottom.
    QString csv;
};

class ArchiveExport : public TWindowFixture, public ::testing::WithParamInterface<TExportCase> {
protected:
    void SetUp() override
    {
        // Fixes the default locale, so that text formatted by it does not vary with the machine
        // the test runs on.
        QLocale::setDefault(QLocale::c());
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        // A month with two records of one address on one day, one of them
        // past 4 GiB, and the days just outside it.
        auto record = [](const char *ip, const QDate &day, int64_t received, int64_t sent, double duration,
                         int32_t maxSpeed) {
            TTraficStatistic r = Record(Ip(ip), day, received, sent, duration);
            r.MaxSpeed = maxSpeed;
            return r;
        };
        // The file has to exist before Open(). 31 October and 1 December lie one day outside the
        // month on either side, so a period that is off by a day puts an extra line in the CSV.
        ASSERT_TRUE(WriteDatabase(services.DatabaseFileName,
                                  {record("10.0.0.9", QDate(2011, 10, 31), 1, 2, 100.0, 10),
                                   record("10.0.0.9", QDate(2011, 11, 1), 1048576, 2048, 3600.0, 1500),
                                   record("10.0.0.10", QDate(2011, 11, 16), 5368709243, 7, 59.5, 70000),
                                   record("10.0.0.10", QDate(2011, 11, 16), 24, 6, 0.25, 9000),
                                   record("10.0.0.9", QDate(2011, 11, 30), 5, 5, 86399.0, 1),
                                   record("10.0.0.9", QDate(2011, 12, 1), 99, 99, 1.0, 1)}));
        Open();
        auto *tree = Find<QTreeWidget>("tvNavigation");
        archive = Find<QTreeView>("lvArchiveView");
        // The records span three months, which makes November the middle child whether months are
        // listed up or down; the assert on its text stops the test if the tree is laid out
        // otherwise.
        QTreeWidgetItem *november = tree->topLevelItem(3)->child(1);
        ASSERT_EQ(november->text(0), QStringLiteral("2011 Ноябрь"));
        tree->setCurrentItem(november);
        exportAction = archive->findChild<QAction *>(QStringLiteral("actExportCsv"));
        ASSERT_NE(exportAction, nullptr);
        ASSERT_TRUE(archive->actions().contains(exportAction)); // the list's context menu
        ASSERT_EQ(exportAction->text(), QStringLiteral("Экспорт в CSV…"));
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // Clicks the middle of the column's header section with a real mouse event, in viewport
    // coordinates. The first click on a column sorts ascending, a second one on the same column
    // turns the order round.
    void ClickHeader(int column)
    {
        QHeaderView *header = archive->header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    }
    // An unopenable file gives a marker text instead of an empty string, so a missing export
    // cannot be mistaken for an empty one.
    static QString Read(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
    }

    QTreeView *archive = nullptr;
    QAction *exportAction = nullptr;
};

TEST_P(ArchiveExport, WritesTheListedRowsInTheirOrder)
{
    const TExportCase &c = GetParam();
    // The unsorted case has no clicks, so its column of -1 never reaches ClickHeader.
    for (int i = 0; i < c.clicks; ++i)
        ClickHeader(c.column);
    saveDialog.Answer = dir.filePath("november.csv");
    exportAction->trigger();
    EXPECT_EQ(saveDialog.Asked, 1);
    // Just the end of the suggestion is compared, which leaves the folder in front of the name
    // open.
    EXPECT_TRUE(saveDialog.Suggested.endsWith(QStringLiteral("kelvora-2011-11-01-2011-11-30.csv")))
        << saveDialog.Suggested.toStdString();
    // Equality over the whole text also rules out a totals line and rows of the neighbouring
    // months.
    EXPECT_EQ(Read(saveDialog.Answer), Header + c.csv);
    EXPECT_TRUE(boxes.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, ArchiveExport,
                         ::testing::Values(TExportCase{-1, 0, First + BigOne + SmallOne + Last},
                                           TExportCase{2, 1, Last + SmallOne + First + BigOne},
                                           TExportCase{2, 2, BigOne + First + SmallOne + Last},
                                           TExportCase{1, 1, First + Last + BigOne + SmallOne}));

// Gives the plain TEST_F tests the same SetUp under a suite of their own. They have no parameter,
// so they must not call GetParam().
class ArchiveExportOnce : public ArchiveExport {};

TEST_F(ArchiveExportOnce, ReplacesAnOlderFileWhole)
{
    saveDialog.Answer = dir.filePath("november.csv");
    QFile old(saveDialog.Answer);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than the export, which is under 300 bytes: if the old content were overwritten in
    // place, a tail of x would remain and the comparison would fail.
    old.write(QByteArray(4096, 'x'));
    old.close();
    exportAction->trigger();
    EXPECT_EQ(Read(saveDialog.Answer), Header + First + BigOne + SmallOne + Last);
}

TEST_F(ArchiveExportOnce, WritesTheRowsAsListedNotAsCountedSince)
{
    // Today's record counts on after the list was filled; the file matches
    // the list the user sees.
    TTraficStatistic *listed = window->StatisticManager()->Items(1);
    // Item 0 is 31 October's record, so item 1 is the first one of November; the check makes sure
    // of that before the record is changed.
    ASSERT_EQ(listed->Received, 1048576);
    // Changes the manager's record directly, with no tick after it, so the list still holds
    // 1048576 and the file must say the same.
    listed->Received = 2000000;
    saveDialog.Answer = dir.filePath("november.csv");
    exportAction->trigger();
    EXPECT_EQ(Read(saveDialog.Answer), Header + First + BigOne + SmallOne + Last);
}

TEST_F(ArchiveExportOnce, TellsTheReasonAndWritesNothing)
{
    saveDialog.Answer = dir.filePath("no-such-folder/november.csv");
    // Hidden entries are listed too, so a temporary file left behind by the failed write would
    // show up in the comparison at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    exportAction->trigger();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(QStringLiteral("Не удалось сохранить файл:\n")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(QStringLiteral("No such file or directory")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(saveDialog.Answer + QStringLiteral(": ")))
        << "names the file the user chose: " << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

TEST_F(ArchiveExportOnce, CancelWritesNothing)
{
    // An empty answer stands for a dialog closed without a choice.
    saveDialog.Answer.clear();
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    exportAction->trigger();
    // Shows that the dialog did open; without this the test would also pass if the action did
    // nothing.
    EXPECT_EQ(saveDialog.Asked, 1);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

} // namespace
