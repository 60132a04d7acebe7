// The applications named under a cap's details: only the cycle's days, in
// the rule's direction, the busiest first with equals by name, three at
// most, and a name that looks like a format is printed as it is.

#include "stats/quota/QuotaTopApps.h"

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

class TFixedRecords : public IAppDayRecords {
public:
    explicit TFixedRecords(std::vector<TAppDayBytes> days)
        : FDays(std::move(days))
    {}
    void Add(const std::vector<TAppDayBytes> &) override {}
    TResult<> Save() override { return {}; }
    std::vector<TAppDayBytes> Records(int32_t from, int32_t to) const override
    {
        std::vector<TAppDayBytes> in;
        for (const TAppDayBytes &d : FDays)
            if (d.Day >= from && d.Day <= to)
                in.push_back(d);
        return in;
    }
    std::vector<TAppDayBytes> Totals() const override { return {}; }

private:
    std::vector<TAppDayBytes> FDays;
};

} // namespace

TEST(QuotaTopApps, NamesTheBusiestOfTheCycleInTheRulesDirection)
{
    const TFixedRecords records({
        {99, "before", 1'000'000, 1'000'000}, // the day before the cycle
        {100, "firefox", 500, 10},
        {101, "firefox", 500, 10},
        {100, "curl", 10, 2000},
        {102, "apt", 600, 600},
        {102, "%1", 600, 600}, // as much as apt: after it by name
        {103, "idle", 0, 0},
        {110, "after", 1'000'000, 1'000'000}, // the day after
    });
    const TQuotaCycle cycle{100, 109};
    const struct {
        TQuotaDirection Direction;
        std::vector<TAppCycleUse> Expected;
    } cases[] = {
        {TQuotaDirection::Total, {{"curl", 2010}, {"%1", 1200}, {"apt", 1200}}},
        {TQuotaDirection::Received, {{"firefox", 1000}, {"%1", 600}, {"apt", 600}}},
        {TQuotaDirection::Sent, {{"curl", 2000}, {"%1", 600}, {"apt", 600}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TopAppsOfCycle(records, cycle, c.Direction), c.Expected) << int(c.Direction);

    EXPECT_TRUE(TopAppsOfCycle(records, {200, 210}, TQuotaDirection::Total).empty());
    EXPECT_TRUE(TopAppsText({}).isEmpty());
    const QString text = TopAppsText({{"%1", 1200}, {"curl", 10}});
    EXPECT_TRUE(text.contains(QStringLiteral("%1 — "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("curl — "))) << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("%1")), text.indexOf(QStringLiteral("curl")));

    const TFixedRecords huge({{100, "a", UINT64_MAX, UINT64_MAX}, {101, "a", 5, 5}});
    EXPECT_EQ(TopAppsOfCycle(huge, cycle, TQuotaDirection::Total), (std::vector<TAppCycleUse>{{"a", UINT64_MAX}}))
        << "a sum past 64 bits stays at the largest";
}
