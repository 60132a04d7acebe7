#pragma once
// The tray icon's mark for the data caps: a round badge in the lower right
// corner, amber once a warning has fired and red with a white bar once a
// limit is reached, so that the state shows without a tooltip. A pure
// function of the icon given: whoever makes the tray icon (a plain one or a
// live one) passes it through here last.

#include <QIcon>

namespace kelvora {

enum class TTrayMark {
    None,
    Warning,
    Limit,
};

// The icon at the tray's usual sizes and at those it has, each with the
// mark drawn on a copy; the icon itself for None.
QIcon MarkedTrayIcon(const QIcon &icon, TTrayMark mark);

} // namespace kelvora
