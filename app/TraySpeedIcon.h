#pragma once
// The tray icon with the current speed in it: two bars at its right edge,
// receive (green) and send (orange), each as tall as its speed's level. A
// pure function of the program's icon and two levels: the same levels give
// the same picture, so the icon changes only when a level does, and other
// marks can be drawn over the result.

#include <QIcon>
#include <QImage>

#include <cstdint>

namespace kelvora {

constexpr int kSpeedLevels = 7;

// 0 for no traffic, then 1..kSpeedLevels, each step about eight times the
// speed of the one before (from under 1 Kb/s to 64 Mb/s and more): a bar
// moves for a download starting, not for every wobble of its speed.
int SpeedLevel(int64_t bytesPerSecond);

// The icon drawn side by side pixels square with the two bars; levels 0..7.
// At 16 pixels a bar is 3 pixels wide with a dark edge, readable on light
// and dark panels alike.
QImage TraySpeedImage(const QIcon &icon, int side, int receiveLevel, int sendLevel);

// The icon at the sizes panels draw (16, 22, 24, 32, 48), with the bars.
QIcon TraySpeedIcon(const QIcon &icon, int receiveLevel, int sendLevel);

} // namespace kelvora
