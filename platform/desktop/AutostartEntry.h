#pragma once
// Autostart: the user's own XDG autostart entry
// <user config>/autostart/Kelvora.desktop, which needs no rights. The machine
// may have an entry of the same name in the autostart folder of a system
// configuration folder; the user's entry overrides it, and turning autostart
// off over it writes a user entry marked Hidden=true.
//
// Autostart is on for any program, also another copy's, and reads as the
// session would start it, by the XDG autostart rules: the entry of the first
// folder that has one decides (the user's, then each system folder in
// order), and it starts nothing when it is Hidden, not for this desktop
// (OnlyShowIn, NotShowIn) or its TryExec program is missing. A missing or
// unreadable entry reads as off.

#include "platform/desktop/SettingsStore.h"

#include <QString>
#include <QStringList>

namespace kelvora {

class TAutostartEntry {
public:
    explicit TAutostartEntry(TSettingsLocations locations);

    // The program autostart starts for this user; empty when it is off.
    QString Program() const;
    // Writes the user's entry for the program, creating its folder. An empty
    // program turns autostart off: over a machine-wide entry the user's entry
    // says Hidden=true, otherwise it is removed.
    TSettingsResult<void> SetProgram(const QString &program);

private:
    QString UserEntry() const;
    // The machine-wide entries, the first one deciding.
    QStringList SystemEntries() const;

    TSettingsLocations FLocations;
};

// The Exec line of a desktop entry that runs exactly this program with no
// arguments: the path quoted, escaped and with '%' doubled, then escaped as a
// desktop-entry string. Exposed for tests.
QString DesktopExecValue(const QString &program);
// The program (first argument) of an Exec line, undoing DesktopExecValue.
QString DesktopExecProgram(const QString &exec);

} // namespace kelvora
