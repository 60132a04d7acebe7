#pragma once
// The program's two settings, kept where a Linux desktop keeps them:
// - hidden start: the value "hide" in the user's file <user config>/Kelvora.conf,
//   plain UTF-8, one value a line, "name"="text" for a string; it is replaced
//   atomically on every write, and lines it does not know are kept;
// - autostart: the user's own XDG autostart entry
//   <user config>/autostart/Kelvora.desktop, which needs no rights. The
//   machine may have an entry of the same name in the autostart folder of a
//   system configuration folder; the user's entry overrides it, and turning
//   autostart off over it writes a user entry marked Hidden=true.
//
// Reading follows the rules the settings were first kept by: a missing or
// unreadable file reads as off; hidden start is on only for exactly "yes";
// autostart is on for any program, also another copy's. A "hide" that is
// stored but not as a string is an error. Autostart reads as the session
// would start it, by the XDG autostart rules: the entry of the first folder
// that has one decides (the user's, then each system folder in order), and it
// starts nothing when it is Hidden, not for this desktop (OnlyShowIn,
// NotShowIn) or its TryExec program is missing.

#include "OsError.h"

#include <QString>
#include <QStringList>

namespace kelvora {

// Where the files live, by the XDG base directory rules. Tests point them at
// temporary folders. An empty user folder means there is no store: everything
// reads as off and nothing is written.
struct TSettingsLocations {
    QString UserConfigFolder;        // $XDG_CONFIG_HOME, else ~/.config
    QStringList SystemConfigFolders; // $XDG_CONFIG_DIRS in order, else /etc/xdg
    QStringList CurrentDesktops;     // $XDG_CURRENT_DESKTOP, for OnlyShowIn and NotShowIn

    static TSettingsLocations FromEnvironment();
};

enum class TSettingsFailure {
    InvalidDataType, // the value is stored, but not as a string
    WriteFailed,     // the system refused the write; Os says why
};

struct TSettingsError {
    TSettingsFailure Kind = TSettingsFailure::WriteFailed;
    QString ValueName; // "hide", "textfile-dir" or "Kelvora"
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
    // The folder of "textfile-dir" in the same file, where the running program
    // writes its metrics for node_exporter; empty when there is none. Only
    // ever written by hand.
    TSettingsResult<QString> TextfileFolder() const;
    // Writes "yes" or "no" at once, creating the file and its folder.
    TSettingsResult<void> SetHiddenStart(bool on);

    // The program autostart starts for this user; empty when it is off.
    QString Autostart() const;
    // Writes the user's entry for the program, creating its folder. An empty
    // program turns autostart off: over a machine-wide entry the user's entry
    // says Hidden=true, otherwise it is removed.
    TSettingsResult<void> SetAutostart(const QString &program);

private:
    QString UserFile() const;
    // The string stored under the name; empty when it is not stored.
    TSettingsResult<QString> StringValue(const QString &name) const;
    QString UserAutostartEntry() const;
    // The machine-wide entries, the first one deciding.
    QStringList SystemAutostartEntries() const;

    TSettingsLocations FLocations;
};

// The Exec line of a desktop entry that runs exactly this program with no
// arguments: the path quoted, escaped and with '%' doubled, then escaped as a
// desktop-entry string. Exposed for tests.
QString DesktopExecValue(const QString &program);
// The program (first argument) of an Exec line, undoing DesktopExecValue.
QString DesktopExecProgram(const QString &exec);

} // namespace kelvora
