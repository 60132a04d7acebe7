#pragma once
// The program's two settings, kept where a Linux desktop keeps them:
// - hidden start: the value "hide" in the user's file <user config>/Kelvora.conf,
//   plain UTF-8, one value a line, "name"="text" for a string; it is replaced
//   atomically on every write, and lines it does not know are kept;
// - autostart: the system-wide XDG autostart entry
//   <system config>/autostart/Kelvora.desktop, started at every user's login
//   with the stored program. Turning it off keeps the entry but marks it
//   Hidden=true, which the XDG autostart rules tell every desktop to skip.
//
// Reading follows the rules the settings were first kept by: a missing or
// unreadable file reads as off; hidden start is on only for exactly "yes";
// autostart is on for any program, also another copy's. A "hide" that is
// stored but not as a string is an error.

#include "OsError.h"

#include <QString>

namespace kelvora {

// Where the two files live: the first folders of the XDG base directory
// rules. Tests point them at temporary folders. An empty folder means there
// is no store there: everything reads as off and nothing is written.
struct TSettingsLocations {
    QString UserConfigFolder;   // $XDG_CONFIG_HOME, else ~/.config
    QString SystemConfigFolder; // first of $XDG_CONFIG_DIRS, else /etc/xdg

    static TSettingsLocations FromEnvironment();
};

enum class TSettingsFailure {
    InvalidDataType, // the value is stored, but not as a string
    WriteFailed,     // the system refused the write; Os says why
};

struct TSettingsError {
    TSettingsFailure Kind = TSettingsFailure::WriteFailed;
    QString ValueName; // "hide" or "Kelvora"
    TOsError Os;       // the file and the system's reason, for WriteFailed

    // "Invalid data type for 'hide'", "Failed to set data for 'hide'".
    QString Message() const;
    // The file and the system's reason, for the user.
    QString SystemText() const { return QString::fromStdString(Os.Text()); }
};

template <typename T>
using TSettingsResult = TResult<T, TSettingsError>;

class TSettingsStore {
public:
    explicit TSettingsStore(TSettingsLocations locations);

    TSettingsResult<bool> HiddenStart() const;
    // Writes "yes" or "no" at once, creating the file and its folder.
    TSettingsResult<void> SetHiddenStart(bool on);

    // The program the autostart entry starts; empty when it is off.
    QString Autostart() const;
    // An empty program turns the entry off and keeps it. The autostart folder
    // is the system's own and is never created here.
    TSettingsResult<void> SetAutostart(const QString &program);

private:
    QString UserFile() const;
    QString AutostartEntry() const;

    TSettingsLocations FLocations;
};

// The Exec line of a desktop entry that runs exactly this program with no
// arguments: the path quoted, escaped and with '%' doubled, then escaped as a
// desktop-entry string. Exposed for tests.
QString DesktopExecValue(const QString &program);
// The program (first argument) of an Exec line, undoing DesktopExecValue.
QString DesktopExecProgram(const QString &exec);

} // namespace kelvora
