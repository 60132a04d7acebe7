// The one order of the lists, on plain values: by value, ties as shown, and
// a closing row last in either direction.

#include "app/lists/SortRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace kelvora;

namespace {

struct TRuleCase {
    const char *name;
    std::vector<double> values; // in the order shown
    std::vector<int> last;      // the rows that close the list
    Qt::SortOrder order;
    std::vector<int> expected; // the shown rows in their new order
};

void PrintTo(const TRuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class SortRule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(SortRule, OrdersRowsByTheRule)
{
    const TRuleCase &c = GetParam();
    const auto staysLast = [&c](int row) { return std::find(c.last.begin(), c.last.end(), row) != c.last.end(); };
    const std::vector<int> sorted = SortedRows(
        static_cast<int>(c.values.size()), c.order,
        [&c](int a, int b) { return CompareValues(c.values[size_t(a)], c.values[size_t(b)]); }, staysLast);
    EXPECT_EQ(sorted, c.expected);
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, SortRule,
    ::testing::Values(TRuleCase{"ValuesAscending", {30, 10, 20}, {}, Qt::AscendingOrder, {1, 2, 0}},
                      TRuleCase{"ValuesDescending", {30, 10, 20}, {}, Qt::DescendingOrder, {0, 2, 1}},
                      TRuleCase{"TiesAsShownAscending", {5, 1, 5, 1, 5}, {}, Qt::AscendingOrder, {1, 3, 0, 2, 4}},
                      TRuleCase{"TiesAsShownDescending", {5, 1, 5, 1, 5}, {}, Qt::DescendingOrder, {0, 2, 4, 1, 3}},
                      // A closing row whose value would go first, or in the middle.
                      TRuleCase{"ClosingRowLastAscending", {3, 2, 0, 1}, {2}, Qt::AscendingOrder, {3, 1, 0, 2}},
                      TRuleCase{"ClosingRowLastDescending", {3, 2, 99, 1}, {2}, Qt::DescendingOrder, {0, 1, 3, 2}},
                      TRuleCase{"ClosingRowShownFirstAscending", {0, 2, 1}, {0}, Qt::AscendingOrder, {2, 1, 0}},
                      TRuleCase{"ClosingRowShownFirstDescending", {9, 2, 1}, {0}, Qt::DescendingOrder, {1, 2, 0}},
                      TRuleCase{"ClosingRowTyingOthers", {1, 1, 1}, {1}, Qt::DescendingOrder, {0, 2, 1}},
                      TRuleCase{"OnlyAClosingRow", {7}, {0}, Qt::DescendingOrder, {0}},
                      TRuleCase{"NoRows", {}, {}, Qt::AscendingOrder, {}},
                      // A value that is no number has one place, and the others keep
                      // their order around it.
                      TRuleCase{"NoNumberAscending", {2, NaN, 1, -1}, {}, Qt::AscendingOrder, {3, 2, 0, 1}},
                      TRuleCase{"NoNumberDescending", {2, NaN, 1, -1}, {}, Qt::DescendingOrder, {1, 0, 2, 3}},
                      TRuleCase{"SignedZerosTie", {0.0, -0.0, 0.0}, {}, Qt::DescendingOrder, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<TRuleCase> &info) { return std::string(info.param.name); });

} // namespace
