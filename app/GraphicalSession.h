#pragma once
// Whether the program has a display to open its window on. Without one, Qt
// aborts with an English message about platform plugins; the program checks
// first and says in Russian what it needs.

namespace kelvora {

struct TDisplayEnvironment {
    const char *Display = nullptr;        // DISPLAY
    const char *WaylandDisplay = nullptr; // WAYLAND_DISPLAY
    const char *QpaPlatform = nullptr;    // QT_QPA_PLATFORM
    static TDisplayEnvironment FromProcess();
};

// True when a window can be attempted: an X11 or Wayland display is named,
// or a Qt platform that needs neither (offscreen, vnc, linuxfb...) is chosen
// with -platform or in QT_QPA_PLATFORM.
bool HasGraphicalSession(int argc, const char *const *argv, const TDisplayEnvironment &environment);

// The one line printed, in Russian, when there is none.
const char *NoGraphicalSessionMessage();

} // namespace kelvora
