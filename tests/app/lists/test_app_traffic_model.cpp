// The applications page's rows from the service's answers: a row per
// application (its cgroups merged), the speed of the last interval, today's
// bytes from the program's first answer on, across a restart of the service
// and a change of day.

#include "app/lists/AppTrafficModel.h"

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

appd::TAnswer Answer(uint64_t instance, std::vector<appd::TAppRow> rows)
{
    return appd::TAnswer{instance, std::move(rows)};
}

int RowOf(const TAppTrafficModel &model, const QString &app)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.App(row) == app)
            return row;
    return -1;
}

qulonglong Number(const TAppTrafficModel &model, const QString &app, int column)
{
    return model.data(model.index(RowOf(model, app), column), TAppTrafficModel::SortRole).toULongLong();
}

} // namespace

TEST(AppTrafficModel, CountsTodayFromTheFirstAnswerThroughARestartOfTheService)
{
    TAppTrafficModel model;
    const int32_t day = 45000;
    // What the service counted before the program's first answer is no
    // part of the program's day.
    model.Update(Answer(1, {{1000, 500, 50, "firefox", "/a/app-gnome-firefox-1.scope"}}), 0, day);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnReceived), 500u);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnTodayReceived), 0u);
    EXPECT_TRUE(model.TakeNewBytes().empty());

    // Two cgroups of one application are one row, naming both.
    model.Update(Answer(1,
                        {{1000, 2500, 150, "firefox", "/a/app-gnome-firefox-1.scope"},
                         {1000, 1000, 0, "firefox", "/a/app-gnome-firefox-2.scope"}}),
                 2000, day);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Cgroups(0), QStringList({"/a/app-gnome-firefox-1.scope", "/a/app-gnome-firefox-2.scope"}));
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnTodayReceived), 3000u);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnTodaySent), 100u);
    EXPECT_DOUBLE_EQ(model.data(model.index(0, TAppTrafficModel::ColumnSpeed), TAppTrafficModel::SortRole).toDouble(),
                     (3000.0 + 100.0) / 2.0);

    // The service restarted: its new counts are all new, none of the old
    // ones is taken back.
    model.Update(Answer(2,
                        {{1000, 400, 40, "firefox", "/a/app-gnome-firefox-1.scope"},
                         {1000, 10, 20, "org.kde.konsole", "/a/app-org.kde.konsole@1.service"}}),
                 3000, day);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnReceived), 400u);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnTodayReceived), 3400u);
    EXPECT_EQ(Number(model, "org.kde.konsole", TAppTrafficModel::ColumnTodaySent), 20u);

    // A new day starts from 0.
    model.Update(Answer(2,
                        {{1000, 450, 40, "firefox", "/a/app-gnome-firefox-1.scope"},
                         {1000, 10, 20, "org.kde.konsole", "/a/app-org.kde.konsole@1.service"}}),
                 4000, day + 1);
    EXPECT_EQ(Number(model, "firefox", TAppTrafficModel::ColumnTodayReceived), 50u);
    EXPECT_EQ(Number(model, "org.kde.konsole", TAppTrafficModel::ColumnTodaySent), 0u);

    const std::vector<TAppDayBytes> expected{{day, "firefox", 3000, 100},
                                             {day, "firefox", 400, 40},
                                             {day, "org.kde.konsole", 10, 20},
                                             {day + 1, "firefox", 50, 0}};
    EXPECT_EQ(model.TakeNewBytes(), expected);
    EXPECT_TRUE(model.TakeNewBytes().empty());
}
