#pragma once
// The program's settings file, kept where a Linux desktop keeps it: the
// user's <user config>/Kelvora.conf, plain UTF-8, one value a line,
// "name"="text" for a string; it is replaced atomically on every write, and
// lines it does not know are kept. It holds hidden start ("hide"), the
// speed in the tray icon ("speed-icon") and the metrics folder
// ("textfile-dir") and the path monitor's time-out ("path-timeout"). Autostart is the XDG autostart entry's
// (AutostartEntry.h); the folders and the errors of both are here.
//
// Reading follows the rules the settings were first kept by: a missing or
// unreadable file reads as off; hidden start is on only for exactly "yes". A
// value that is stored but not as a string is an error.

#include "platform/interfaces/OsError.h"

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

    static TSettingsError WriteFailed(QString valueName, TOsError os);

    // "Invalid data type for 'hide'", "Failed to set data for 'hide'".
    QString Message() const;
    // The file and the system's reason, for the user.
    QString SystemText() const { return QString::fromStdString(Os.Text()); }
};

template <typename T> using TSettingsResult = TResult<T, TSettingsError>;

class TSettingsStore {
public:
    explicit TSettingsStore(TSettingsLocations locations);

    TSettingsResult<bool> HiddenStart() const;
    // The folder of "textfile-dir" in the same file, where the running program
    // writes its metrics for node_exporter; empty when there is none. Only
    // ever written by hand.
    TSettingsResult<QString> TextfileFolder() const;
    // The host of "path-target", whose path is monitored while metrics are
    // written; empty when there is none. Only ever written by hand.
    TSettingsResult<QString> PathTarget() const;
    // "history-five-minutes-days" and "history-hours-days": how many days,
    // today included, the fine history keeps, as strings
    // ("history-hours-days"="3650"); empty when not set. Only ever written
    // by hand.
    TSettingsResult<QString> FiveMinuteHistoryDays() const;
    TSettingsResult<QString> HourHistoryDays() const;
    // Writes "yes" or "no" at once, creating the file and its folder.
    TSettingsResult<void> SetHiddenStart(bool on);
    // "speed-icon": the tray icon shows the current speed; off unless "yes".
    TSettingsResult<bool> SpeedInIcon() const;
    TSettingsResult<void> SetSpeedInIcon(bool on);
    // "path-timeout": how long the path monitor waits for an answer, kept as
    // seconds with a full stop ("1.5"); 0 when it is not stored or is no
    // positive number.
    TSettingsResult<int> PathTimeoutMs() const;
    TSettingsResult<void> SetPathTimeoutMs(int milliseconds);

private:
    QString UserFile() const;
    TSettingsResult<void> SetYesNo(const QString &name, bool on);
    TSettingsResult<void> SetString(const QString &name, const QString &value);
    // The string stored under the name; empty when it is not stored.
    TSettingsResult<QString> StringValue(const QString &name) const;

    TSettingsLocations FLocations;
};

} // namespace kelvora
