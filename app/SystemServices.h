#pragma once
// The real Linux and desktop layers behind the main window's seams, owned
// together: the program runs on them, and a test starts from them and hands
// in fakes for what it cannot make real.

#include "app/MonitorServices.h"

#include <memory>

namespace kelvora {

class TDesktopNotifier;
class TDesktopShell;
class TMessageBoxes;
class TNetlinkIfTableSource;
class TSaveFileDialog;
class TSystemClock;
class IGlobalHotKey;

class TSystemServices {
public:
    // Made after the application object: the hotkey talks to its display.
    TSystemServices();
    ~TSystemServices();
    TSystemServices(const TSystemServices &) = delete;
    TSystemServices &operator=(const TSystemServices &) = delete;

    // Every service set; the settings, paths and times left at their
    // defaults for the caller to fill in. Valid while this object lives.
    TMonitorServices Services() const;

private:
    std::unique_ptr<TNetlinkIfTableSource> FIfSource;
    // Shared with the route traces, which may outlive the window.
    std::shared_ptr<TSystemClock> FClock;
    std::unique_ptr<TDesktopShell> FShell;
    std::unique_ptr<TMessageBoxes> FMessageBoxes;
    std::unique_ptr<TSaveFileDialog> FSaveFileDialog;
    // The X11 grab, or the desktop's portal where no grab can work.
    std::unique_ptr<IGlobalHotKey> FHotKey;
    std::unique_ptr<TDesktopNotifier> FNotifier;
};

} // namespace kelvora
