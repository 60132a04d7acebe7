#pragma once
// What the main window takes from the system. The program hands in the real
// Linux layers; tests hand in fakes or point them at temporary folders.

#include <QString>

namespace kelvora {

class IIfTableSource;
class IClock;
class IShell;
class IMessageBoxes;

struct TMonitorServices {
    IIfTableSource *IfSource = nullptr;
    const IClock *Clock = nullptr;
    // Full path of the running executable; the database, help file and
    // autostart entry are worked out from it.
    QString ExecutablePath;
    IShell *Shell = nullptr;              // the desktop's "open"
    IMessageBoxes *MessageBoxes = nullptr; // modal boxes owned by the window

    // --- statistics ---
    // --- visibility (tray, hotkey) ---
    // --- settings ---
    // --- help, update check, about ---
    // --- address information ---
};

} // namespace kelvora
