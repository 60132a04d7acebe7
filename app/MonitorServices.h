#pragma once
// What the main window takes from the system. Every service is given, never
// null: the program hands in the real Linux layers (TSystemServices); tests
// start from those and hand in fakes, or point them at temporary folders.

#include "platform/desktop/SettingsStore.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory> // address information

namespace kelvora {

class IIfTableSource;
class IClock;
class IShell;
class IMessageBoxes;
class ISaveFileDialog;
class IGlobalHotKey;      // visibility
class IResolver;          // address information
class IIcmpEchoFactory;   // address information
class IIcmpProbesFactory; // address information: the path monitor
class INotifier;          // data caps

struct TMonitorServices {
    IIfTableSource *IfSource = nullptr;
    const IClock *Clock = nullptr;
    // Full path of the running executable; the database, help file and
    // autostart entry are worked out from it.
    QString ExecutablePath;
    IShell *Shell = nullptr;               // the desktop's "open"
    IMessageBoxes *MessageBoxes = nullptr; // modal boxes owned by the window
    ISaveFileDialog *SaveFileDialog = nullptr;

    // --- statistics ---
    // The database file; empty: beside the executable, or in the user's data
    // folder when the executable's folder is not writable.
    QString DatabaseFileName;
    // This boot and network namespace; empty: asked of the system.
    QString BootIdentity;
    // Where the metrics for node_exporter go (--textfile-dir); empty: the
    // folder in the settings file, if any.
    QString TextfileFolder;
    // --- visibility (tray, hotkey) ---
    IGlobalHotKey *HotKey = nullptr;
    int TrayWaitMs = 30000; // how long a hidden start waits for a tray
    // The desktop's session bus, for the tray's StatusNotifierItem; asked for
    // when the window is made. A test that has no use for the bus gives one
    // that is not connected, and Qt's D-Bus thread never starts.
    std::function<QDBusConnection()> SessionBus;
    // --- settings ---
    // Folders of the two settings roots; empty: no settings are stored.
    TSettingsLocations Settings;
    // --- help, update check, about ---
    // The first help page, looked for after the one in the executable's
    // folder; empty: the installed copy named by the build.
    QString InstalledHelpIndex;
    // "http://" and a host; empty: the build's own update server.
    QString UpdateServerUrl;
    // Time-out of the update request in milliseconds; 0: the default.
    int UpdateTimeoutMs = 0;
    // --- address information ---
    // Look-ups, echo requests and the clock of the route traces. Shared: a
    // trace left running at exit keeps them alive.
    std::shared_ptr<IResolver> Resolver;
    std::shared_ptr<IIcmpEchoFactory> IcmpEcho;
    std::shared_ptr<IIcmpProbesFactory> IcmpProbes; // the path monitor's
    std::shared_ptr<const IClock> TraceClock;
    int TraceAttemptTimeoutMs = 1000; // wait for one echo answer; tests shorten it
    // --- data caps ---
    // The desktop's notices; the rules live in Settings.UserConfigFolder.
    INotifier *Notifier = nullptr;
};

} // namespace kelvora
