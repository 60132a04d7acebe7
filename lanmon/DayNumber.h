#pragma once
// Day numbers count days from 30 December 1899 (day 0).

#include <QDate>

#include <cstdint>

namespace kelvora {

inline QDate DayZero() { return QDate(1899, 12, 30); }

inline int32_t DayNumberOf(const QDate &date)
{
    return static_cast<int32_t>(DayZero().daysTo(date));
}

inline QDate DateOfDayNumber(int64_t day)
{
    return DayZero().addDays(day);
}

// "yyyy.MM.dd" with literal points in every locale.
inline QString DayText(int32_t day)
{
    return DateOfDayNumber(day).toString(QStringLiteral("yyyy.MM.dd"));
}

} // namespace kelvora
