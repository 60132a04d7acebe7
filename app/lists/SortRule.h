#pragma once
// The one order of every sortable list: rows by the value of the column
// chosen; rows whose values tie in the order they were shown; and a row that
// closes the list (a period's totals) last in either direction, whatever its
// values would say.

#include <Qt>

#include <algorithm>
#include <compare>
#include <numeric>
#include <vector>

namespace kelvora {

// Below zero when x comes first in ascending order, zero when they tie.
// Counts from a damaged file may be anything: a value that is no number
// still has one place, so that every sort of the same rows agrees.
template <typename T> int CompareValues(const T &x, const T &y)
{
    const auto order = std::weak_order(x, y);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The new order of `count` rows, given by their places in the list as shown:
// the result holds, for each new place, the place the row comes from.
// compare(a, b) compares the values of rows a and b as CompareValues does;
// staysLast(a) is true for a row that closes the list.
template <typename Compare, typename StaysLast>
std::vector<int> SortedRows(int count, Qt::SortOrder order, Compare compare, StaysLast staysLast)
{
    std::vector<int> rows(static_cast<size_t>(std::max(count, 0)));
    std::iota(rows.begin(), rows.end(), 0);
    const bool descending = order == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const bool aLast = staysLast(a);
        if (aLast != staysLast(b))
            return !aLast;
        const int compared = compare(a, b);
        return descending ? compared > 0 : compared < 0;
    });
    return rows;
}

// For lists without a closing row.
template <typename Compare> std::vector<int> SortedRows(int count, Qt::SortOrder order, Compare compare)
{
    return SortedRows(count, order, compare, [](int) { return false; });
}

} // namespace kelvora
