// The archive's totals line for counts past what a sum can hold: a damaged
// or crafted file may carry any count, and the line must show the largest
// count, not a sum that wrapped to a negative one.

#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "tests/app/WindowFixture.h"

#include <QLocale>
#include <QTreeView>
#include <QTreeWidget>

#include <limits>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class ArchiveTotals : public TWindowFixture {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(ArchiveTotals, ASumPastTheLargestCountStaysThere)
{
    constexpr int64_t Largest = std::numeric_limits<int64_t>::max();
    services.DatabaseFileName = dir.filePath("kelvora.db");
    services.BootIdentity = QStringLiteral("test-boot");
    // One address twice on one day, as after a crash and a restart.
    const QDate day(2011, 11, 16);
    ASSERT_TRUE(
        WriteDatabase(services.DatabaseFileName,
                      {Record(Ip("10.0.0.9"), day, Largest, 5, 1.0), Record(Ip("10.0.0.9"), day, 1000, 7, 2.0)}));
    Open();
    auto *tree = Find<QTreeWidget>("tvNavigation");
    auto *archive = Find<QTreeView>("lvArchiveView");
    tree->setCurrentItem(tree->topLevelItem(3)->child(0)->child(0));
    const QAbstractItemModel *rows = archive->model();
    ASSERT_EQ(rows->rowCount(), 3);
    const auto text = [rows](int column) { return rows->index(2, column).data().toString(); };
    EXPECT_EQ(text(0), QStringLiteral("Итого"));
    EXPECT_EQ(text(2), QStringLiteral("8589934592.00 Gb")); // 2^63 - 1 bytes
    EXPECT_EQ(text(3), QStringLiteral("12 b"));
}

} // namespace
