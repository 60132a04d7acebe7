#pragma once
// The program's settings store, with the semantics of the registry the
// settings were first kept in: two roots, keys that are opened with or without
// being created, and string values read and written by name.
//
// Where things live on a Linux desktop:
// - HKEY_CURRENT_USER "Software\<Name>" is the file <user config>/<Name>.conf
//   (deeper keys are folders: "Software\A\B" is <user config>/A/B.conf). The
//   file is plain UTF-8, one value a line, "name"="text" for a string, and is
//   replaced atomically on every write.
// - HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\Run" is the
//   system-wide XDG autostart folder <system config>/autostart. The value
//   "<Name>" is the desktop entry <Name>.desktop, started at every user's
//   login with the value as the program to run. The empty string keeps the
//   entry but marks it Hidden=true, which the XDG autostart rules tell every
//   desktop to skip; it reads back as the empty string.
//
// Failures do not throw: operations return bool or std::optional, and
// LastError() holds the registry layer's message ("Invalid data type for
// 'hide'", "Failed to set data for 'hide'") while LastSystemError() holds the
// path and the system's reason, for the user.

#include <QString>

#include <optional>

namespace kelvora {

// Where the two roots live: the first folders of the XDG base directory rules.
// Tests point them at temporary folders. An empty folder means there is no
// store there: nothing opens and nothing is written.
struct TSettingsLocations {
    QString UserConfigFolder;   // $XDG_CONFIG_HOME, else ~/.config
    QString SystemConfigFolder; // first of $XDG_CONFIG_DIRS, else /etc/xdg

    static TSettingsLocations FromEnvironment();
};

enum class TRegistryRoot { CurrentUser, LocalMachine };

class TSettingsStore {
public:
    static constexpr const char *RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // Starts with the root HKEY_CURRENT_USER and no key open.
    explicit TSettingsStore(TSettingsLocations locations);

    TRegistryRoot RootKey() const { return FRoot; }
    // Choosing a root closes the key that is open.
    void SetRootKey(TRegistryRoot root);

    // Opens a key for reading and writing, creating it when it is missing and
    // canCreate is set. A path that begins with a backslash is taken from the
    // root; one without it is taken below the open key, or from the root when
    // no key is open. Any key open before is closed first.
    bool OpenKey(const QString &key, bool canCreate);
    // Opens an existing key for reading only; needs no write access anywhere.
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool HasOpenKey() const { return FKind != TKeyKind::None; }
    // Path of the open key, from the root, without a leading backslash.
    const QString &CurrentPath() const { return FCurrentPath; }

    // A missing value, or no open key, reads as the empty string. A value
    // that is not a string gives nullopt and "Invalid data type for '<name>'".
    std::optional<QString> ReadString(const QString &name);
    // Writes at once. On failure gives false, "Failed to set data for
    // '<name>'", and the reason in LastSystemError().
    bool WriteString(const QString &name, const QString &value);

    const QString &LastError() const { return FLastError; }
    const QString &LastSystemError() const { return FLastSystemError; }
    // errno of the last failure, 0 when it was not the system's.
    int LastErrno() const { return FLastErrno; }

private:
    enum class TKeyKind { None, UserFile, AutostartFolder };
    struct TResolvedKey {
        TKeyKind Kind = TKeyKind::None;
        QString Path;     // the file or folder that holds the key
        QString FullPath; // the key's path from the root
    };

    bool Open(const QString &key, bool canCreate, bool readOnly);
    std::optional<TResolvedKey> Resolve(const QString &key) const;
    QString DesktopEntryPath(const QString &name) const;
    void Fail(const QString &message, const QString &systemError, int err);

    TSettingsLocations FLocations;
    TRegistryRoot FRoot = TRegistryRoot::CurrentUser;
    TKeyKind FKind = TKeyKind::None;
    QString FKeyPath;     // file or folder of the open key
    QString FCurrentPath; // key path from the root
    bool FReadOnly = false;
    QString FLastError;
    QString FLastSystemError;
    int FLastErrno = 0;
};

// The Exec line of a desktop entry that runs exactly this program with no
// arguments: the path quoted, escaped and with '%' doubled, then escaped as a
// desktop-entry string. Exposed for tests.
QString DesktopExecValue(const QString &program);
// The program (first argument) of an Exec line, undoing DesktopExecValue.
QString DesktopExecProgram(const QString &exec);

} // namespace kelvora
