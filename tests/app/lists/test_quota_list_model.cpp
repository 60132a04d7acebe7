// The caps page's rows without a window: Qt's model checks through every
// change; a row's texts in the program's size and date texts; the bar's
// fractions held to the bar; new figures of the same rules change the rows
// in place (a selection stays), other rules list anew.

#include "tests/app/lists/CheckedModel.h"
#include "platform/interfaces/DayNumber.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/lists/QuotaListModel.h"

#include <QDate>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Checks the quota list model's texts, bar fractions and change signals against hand-made states,
// which the tests pass to SetStates and read back through indexes and roles. This helper builds
// one state whose figures follow from use and limit, with ten days left: 40 of 50 Gb gives 80
// percent and 1 Gb a day. A zero limit gives 0 percent instead of a division, and use at or past
// the limit leaves 0 a day. The level is passed in, not derived from the percentage.
TQuotaState State(const char *name, int64_t used, int64_t limit, int64_t expected, std::optional<int64_t> projected,
                  TQuotaLevel level = TQuotaLevel::Below)
{
    TQuotaState s;
    s.Rule.Name = QString::fromUtf8(name);
    s.Rule.LimitBytes = limit;
    s.Rule.Direction = TQuotaDirection::Received;
    s.Usage.Cycle = {DayNumberOf(QDate(2026, 1, 5)), DayNumberOf(QDate(2026, 2, 4))};
    s.Usage.UsedBytes = used;
    s.Usage.LimitBytes = limit;
    s.Usage.Percent = limit > 0 ? 100.0 * double(used) / double(limit) : 0;
    s.Usage.ExpectedBytes = expected;
    s.Usage.ProjectedBytes = projected;
    s.Usage.RemainingDays = 10;
    s.Usage.LeftPerDayBytes = used < limit ? (limit - used) / 10 : 0;
    s.Usage.Level = level;
    return s;
}

constexpr int64_t Gb = 1073741824;

class QuotaListModel : public ::testing::Test {
protected:
    // Sizes are compared as text with a decimal point, so the locale is fixed, not taken from the
    // machine.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    QStringList Row(int row) const
    {
        QStringList texts;
        for (int c = 0; c < model.columnCount(); ++c)
            texts << model.index(row, c).data().toString();
        return texts;
    }
    TQuotaListModel model;
    // Must stay declared after the model: members are destroyed in reverse order, so the checker
    // goes before the model it points to.
    TCheckedModel checked{&model};
};

TEST_F(QuotaListModel, ARowTellsTheUseTheCycleTheProjectionAndWhatIsLeftPerDay)
{
    model.SetUplinks({QStringLiteral("eth0"), QStringLiteral("wlan0")});
    model.SetStates({State("Мобильный", 40 * Gb, 50 * Gb, 30 * Gb, 62 * Gb, TQuotaLevel::Warning),
                     State("Домашний", 1024, 1048576, 2048, std::nullopt)});
    ASSERT_EQ(model.rowCount(), 2);
    // Two lines a cell, three cells a row: narrow enough for the page.
    EXPECT_EQ(Row(0),
              QStringList({"Мобильный\n2026.01.05 – 2026.02.04", "40.00 Gb из 50.00 Gb (80%)\nполучено",
                           "прогноз 62.00 Gb\nпо 1.00 Gb в день"}));
    EXPECT_EQ(Row(1).at(2), "прогноз через час\nпо 102.30 Kb в день");
    EXPECT_EQ(model.Piece(0, TQuotaListModel::PieceCounts), "выход в интернет: eth0, wlan0");
    // The details say it all in sentences, what the rule counts first.
    EXPECT_EQ(model.Details(0),
              "«Мобильный» считает выход в интернет: eth0, wlan0 (получено). Цикл 2026.01.05 – "
              "2026.02.04: использовано 40.00 Gb из 50.00 Gb (80%), ожидалось к этому времени "
              "30.00 Gb; прогноз 62.00 Gb, осталось 1.00 Gb в день.");
    const QModelIndex used = model.index(0, TQuotaListModel::ColumnUsed);
    EXPECT_DOUBLE_EQ(used.data(TQuotaListModel::UsedFractionRole).toDouble(), 0.8);
    EXPECT_DOUBLE_EQ(used.data(TQuotaListModel::ExpectedFractionRole).toDouble(), 0.6);
    EXPECT_EQ(used.data(TQuotaListModel::LevelRole).toInt(), static_cast<int>(TQuotaLevel::Warning));
    // The mark is read out with the bar.
    EXPECT_EQ(used.data(Qt::AccessibleTextRole).toString(),
              "40.00 Gb из 50.00 Gb (80%), получено, ожидалось к этому времени 30.00 Gb");
    EXPECT_EQ(model.headerData(TQuotaListModel::ColumnProjection, Qt::Horizontal).toString(), "Прогноз");
}

// Past the limit the bar is full, not wider than its column; 79.99% is not
// yet shown as the 80% that warns.
TEST_F(QuotaListModel, TheBarIsHeldToTheLimitAndThePercentageRoundsDown)
{
    model.SetStates(
        {State("A", 3 * Gb, 2 * Gb, 5 * Gb, 6 * Gb, TQuotaLevel::Limit), State("B", 7999, 10000, 0, std::nullopt)});
    const QModelIndex a = model.index(0, TQuotaListModel::ColumnUsed);
    EXPECT_DOUBLE_EQ(a.data(TQuotaListModel::UsedFractionRole).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(a.data(TQuotaListModel::ExpectedFractionRole).toDouble(), 1.0);
    EXPECT_TRUE(a.data().toString().startsWith("3.00 Gb из 2.00 Gb (150%)")) << qPrintable(a.data().toString());
    EXPECT_EQ(model.Piece(0, TQuotaListModel::PieceLeftPerDay), "лимит исчерпан");
    EXPECT_TRUE(Row(1).at(1).contains("(79%)")) << qPrintable(Row(1).at(1));
}

TEST_F(QuotaListModel, NewFiguresOfTheSameRulesChangeTheRowsInPlace)
{
    model.SetStates({State("A", 1, 100, 0, std::nullopt), State("B", 1, 100, 0, std::nullopt)});
    // The spies start after the first fill, so its own signals are not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.SetStates({State("A", 50, 100, 0, std::nullopt), State("B", 60, 100, 0, std::nullopt)});
    EXPECT_EQ(resets.count(), 0);
    // Both rows changed, yet one signal must cover them.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(Row(1).at(1).startsWith("60 b из 100 b (60%)")) << qPrintable(Row(1).at(1));

    // Rule A is gone, so row 0 now stands for another rule and the model has to reset.
    model.SetStates({State("B", 60, 100, 0, std::nullopt)});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.RuleName(0), "B");
    model.SetStates({});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
