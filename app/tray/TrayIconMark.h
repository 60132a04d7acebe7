#pragma once
// The tray icon's mark for the data caps: a round badge at the bottom, just
// left of the speed meter's place (TraySpeedLayout), amber once a warning
// has fired and red with a white bar once a limit is reached, so that the
// state shows without a tooltip and the speed stays readable beside it. It
// keeps that place while there is no traffic and no meter: the badge does
// not move as the meter comes and goes. A pure function of the icon given:
// whoever makes the tray icon (a plain one or a live one) passes it through
// here last.

#include "run/TrayState.h" // TTrayMark

#include <QIcon>

namespace kelvora {

// The icon at the tray's sizes (TrayIconSides, in device pixels) and at
// those it has, each with the mark drawn on a copy; the icon itself for
// None.
QIcon MarkedTrayIcon(const QIcon &icon, TTrayMark mark);

} // namespace kelvora
