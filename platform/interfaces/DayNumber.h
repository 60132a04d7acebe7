#pragma once
// Day numbers, as the clock gives today and the database stores its
// records' dates: days from 30 December 1899 (day 0). The one place that
// knows the epoch.

#include <QDate>

#include <cstdint>

namespace kelvora {

inline QDate DayZero()
{
    return QDate(1899, 12, 30);
}

inline int32_t DayNumberOf(const QDate &date)
{
    return static_cast<int32_t>(DayZero().daysTo(date));
}

inline QDate DateOfDayNumber(int64_t day)
{
    return DayZero().addDays(day);
}

} // namespace kelvora
