#pragma once
// The texts every part shows for numbers, addresses, times and days: the
// window, the report and the route trace alike. Qt Core only; nothing here
// reads the network.

#include <QString>

#include <cstdint>

namespace kelvora {

QString IpToStr(uint32_t address);
QString MacToStr(const uint8_t (&addr)[8], uint32_t length);
QString IfTypeToStr(uint32_t type);
QString SpeedToStr(uint64_t speed);
QString DurationToStr(double seconds);
// A sum of online times, "hh:mm:ss" with the hours going on past a day.
QString HoursToStr(double seconds);
QString MonthCaption(double dateTime);
QString FormatSize(bool allowGb, int64_t count);

// "yyyy.MM.dd" with literal points in every locale.
QString DayText(int32_t day);

extern const QString MonthNames[13]; // 1 to 12

} // namespace kelvora
