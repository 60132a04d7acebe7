#pragma once
// The tray icon with the current speed in it: a meter at its right edge,
// two bars in a dark track, receive (green) and send (orange), each as tall
// as its speed's level, and beside it the middle of the program's icon, its
// arrows whole. A pure function of the program's icon and two levels: the
// same levels give the same picture, so the icon changes only when a level
// does, and other marks can be drawn on the result where the layout leaves
// room for them (TrayIconMark.h).

#include "run/TrayState.h" // the levels

#include <QIcon>
#include <QImage>
#include <QRect>

#include <cstdint>

namespace kelvora {

// Where things go in a tray picture of side pixels square, in the picture's
// own pixels: the meter takes the right edge, and the rest (Picture) shows
// the middle of the program's icon, the caps' mark in its lower right
// corner, beside the meter and never over it.
struct TTraySpeedLayout {
    QRect Meter;   // the dark track, full height
    QRect Receive; // the receive bar at its full level
    QRect Send;    // the send bar at its full level
    QRect Picture;
    int Shift = 0; // columns of the program's icon cut off on the left
};
TTraySpeedLayout TraySpeedLayout(int side);

// The picture side pixels square (device pixels, whatever the screen's
// scale) for levels 0..kSpeedLevels. Both 0: the program's own icon. Each
// bar's colour is 2 pixels wide at 16, wider at larger sizes.
QImage TraySpeedImage(const QIcon &icon, int side, int receiveLevel, int sendLevel);

// The sizes in device pixels a tray icon is drawn at: the panels' 16, 22,
// 24, 32 and 48, and the same at the screen scales 1.5 and 2, so that a
// panel on a scaled screen gets a picture drawn for its size, not one
// scaled from another.
const QList<int> &TrayIconSides();

// The icon at TrayIconSides, with the meter.
QIcon TraySpeedIcon(const QIcon &icon, int receiveLevel, int sendLevel);

} // namespace kelvora
