/*
 * Maps registry-style keys onto files and reads and writes named strings in them. Resolve turns a
 * key into a path and a kind; Open checks or creates that path and records both; ReadString and
 * WriteString then branch on the kind: a .conf file with one value a line, or a folder with one
 * desktop entry a value. No file stays open between calls, so each read or write goes to the disk
 * afresh, and a write ends in a rename over the old file. A write needs an open key, while a read
 * without one gives the empty string.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

const QString kSoftware = QStringLiteral("Software");
// The leading semicolon keeps ParseConfLine from taking this for a value, so later writes carry
// the line along unchanged.
const char kConfHeader[] = "; Kelvora settings: one value a line, \"name\"=\"text\" for a string.\n";

QString SystemErrorText(const QString &path, int err)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

// Writes data to a new file beside path and renames it over path, so that a
// reader (or a crash) sees either the old file or the whole new one.
bool WriteFileAtomically(const QString &path, const QByteArray &data, mode_t mode, QString *error, int *err)
{
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The temporary file stands in the target's own folder because rename cannot move a file from
    // one file system to another.
    QByteArray tmp = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *err = errno;
        *error = SystemErrorText(info.absolutePath(), *err);
        return false;
    }
    // For failures while fd is still open. The error code comes in by value, so close and unlink
    // cannot overwrite the errno being reported.
    auto fail = [&](int e) {
        *err = e;
        *error = SystemErrorText(path, e);
        ::close(fd);
        ::unlink(tmp.constData());
        return false;
    };
    const char *p = data.constData();
    qsizetype left = data.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call that wrote nothing is simply tried again.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    // mkstemp creates the file for its owner only, so the wanted mode has to be set explicitly.
    // Syncing before the rename keeps a crash from leaving the final name on data that never
    // reached the disk.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    // The descriptor is given up even when close reports an error, so this branch cleans up by
    // itself: going through fail would close it a second time.
    if (::close(fd) != 0) {
        *err = errno;
        *error = SystemErrorText(path, *err);
        ::unlink(tmp.constData());
        return false;
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        *err = errno;
        *error = SystemErrorText(path, *err);
        ::unlink(tmp.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Rebuilds the path from the root downwards, so path must be absolute. For /home/u/.config it
// tries /home, /home/u and /home/u/.config, and a folder that is already there (EEXIST) is passed
// over. The error names the folder at which creation stopped.
bool MakeFolder(const QString &path, QString *error, int *err)
{
    if (QFileInfo(path).isDir())
        return true;
    // Creates the missing folders one by one to learn the system's reason.
    QString sofar;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        sofar += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(sofar).constData(), 0755) != 0 && errno != EEXIST) {
            *err = errno;
            *error = SystemErrorText(sofar, *err);
            return false;
        }
    }
    return true;
}

// Tells whether a piece of a key or a value name can stand as a single file name. Without the
// tests for dots and slashes, a part such as ".." would lead out of the store's folder.
bool ValidFileNamePart(const QString &part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")
           && !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

// --- the user file: one value a line ---

QString EscapeQuoted(const QString &text)
{
    // ReadConf splits the file at line feeds, so a raw one inside a value would cut it in two;
    // quotes and backslashes are escaped so that ParseQuoted finds the true end of the text.
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Other control characters get exactly two hex digits, the number ParseQuoted reads
            // back: code 27 becomes \x1b.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after
// the closing quote. nullopt when the quote is never closed.
std::optional<QString> ParseQuoted(const QString &line, qsizetype &pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character escapes nothing, so the text counts as never closed.
        // On each nullopt pos stays where it was.
        if (++i >= line.size())
            return std::nullopt;
        switch (line[i].unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'x': {
            bool ok = false;
            const uint code = line.mid(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QChar(code);
            // Skips the two digits; the loop's own step then moves on to the character after them.
            i += 2;
            break;
        }
        // Covers the escaped quote and backslash, and lets any other escaped character stand for
        // itself.
        default: out += line[i];
        }
    }
    return std::nullopt;
}

// Other marks a value whose data is not a well-formed quoted text. ReadString refuses only that
// kind and returns the data of an ExpandString just as it stands.
enum class TValueType { String, ExpandString, Other };

// Text is what WriteString puts back for the lines it does not change, so comments and values of
// other types survive a rewrite.
struct TConfLine {
    QString Text;       // the line as it stands in the file
    QString Name;       // empty for lines that hold no value
    bool IsValue = false;
    TValueType Type = TValueType::Other;
    QString Data;
};

// Splits a line into name and data. "hide"="1" gives the name hide, type String and data 1;
// "hide"=dword:1 is still a value named hide, but of type Other with empty data. Blanks may stand
// before the name, but none between its closing quote and the equals sign.
TConfLine ParseConfLine(const QString &text)
{
    TConfLine line;
    line.Text = text;
    qsizetype pos = 0;
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    const auto name = ParseQuoted(text, pos);
    // Comments and anything else without a quoted name and an equals sign go back with IsValue
    // false, which keeps them out of every search by name.
    if (!name || pos >= text.size() || text[pos] != QLatin1Char('='))
        return line;
    line.IsValue = true;
    line.Name = *name;
    ++pos;
    const QString rest = text.mid(pos);
    TValueType type = TValueType::String;
    qsizetype start = 0;
    if (rest.startsWith(QLatin1String("expand:"))) {
        type = TValueType::ExpandString;
        // The length of "expand:", so that start lands on the opening quote.
        start = 7;
    }
    const auto data = ParseQuoted(rest, start);
    // ParseQuoted has moved start past the closing quote by now. Only blanks may follow, which
    // includes the carriage return of a file saved with CRLF line ends; other trailing text leaves
    // the type at Other.
    if (data && rest.mid(start).trimmed().isEmpty()) {
        line.Type = type;
        line.Data = *data;
    }
    return line;
}

// nullopt when the file is there but cannot be read; no lines when it is missing.
std::optional<QList<TConfLine>> ReadConf(const QString &path, QString *error, int *err)
{
    QList<TConfLine> lines;
    QFile file(path);
    if (!file.exists())
        return lines;
    const QByteArray encoded = QFile::encodeName(path);
    // Opened by hand rather than by QFile so that errno gives the exact reason. Once file.open
    // succeeds, AutoCloseHandle makes file close the descriptor; until then it must be closed
    // here.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        *error = SystemErrorText(path, *err);
        return std::nullopt;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *err = EIO;
        *error = SystemErrorText(path, *err);
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        // The newline that ends the file yields an empty last piece; keeping it would add a blank
        // line at every rewrite.
        if (!l.isEmpty())
            lines.append(ParseConfLine(l));
    }
    return lines;
}

// --- the autostart entry ---

QString EscapeDesktopString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes EscapeDesktopString and also reads \s as a space. A lone backslash at the very end is
// kept, and an unknown escape gives its second character.
QString UnescapeDesktopString(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i].unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        default: out += text[i];
        }
    }
    return out;
}

// The value a desktop entry stands for: the program it starts, or the empty
// string when the entry is turned off or starts nothing.
QString ReadDesktopEntryValue(const QByteArray &content)
{
    bool inMainGroup = false;
    bool disabled = false;
    QString exec;
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this group: other groups of an entry, such as those for extra
            // actions, can carry an Exec of their own.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first equals sign divides key from value, so the program's path may contain more of
        // them.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            disabled = true;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            disabled = true;
        else if (key == QLatin1String("Exec"))
            exec = value;
    }
    // Being turned off wins over Exec wherever the two stand in the group, which is why the choice
    // waits until all lines are read.
    return disabled ? QString() : DesktopExecProgram(exec);
}

// Builds the whole entry anew. An empty program is written as Hidden=true without an Exec line,
// and ReadDesktopEntryValue turns that back into the empty string.
QByteArray DesktopEntry(const QString &name, const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "# Started at every user's login; Hidden=true turns it off.\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + EscapeDesktopString(name) + QLatin1Char('\n');
    if (program.isEmpty())
        text += QStringLiteral("Hidden=true\n");
    else
        text += QStringLiteral("Exec=") + DesktopExecValue(program) + QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

QString DesktopExecValue(const QString &program)
{
    // Two layers of escaping are applied, quoting for the Exec line first and the desktop-entry
    // string rules second. A dollar sign thus ends up behind two backslashes, and one backslash in
    // the path becomes two and then four.
    QString arg = QStringLiteral("\"");
    for (const QChar c : program) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            arg += QLatin1Char('\\');
            arg += c;
            break;
        // A single percent sign would start a field code in an Exec line; doubled, it stands for
        // itself.
        case '%': arg += QLatin1String("%%"); break;
        default: arg += c;
        }
    }
    arg += QLatin1Char('"');
    return EscapeDesktopString(arg);
}

QString DesktopExecProgram(const QString &exec)
{
    // The layers come off in the reverse order: string escapes first, then quotes, backslashes and
    // doubled percent signs.
    const QString line = UnescapeDesktopString(exec);
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    QString program;
    // A quoted program runs to its closing quote and may hold blanks; an unquoted one ends at the
    // first blank, so "app --tray" without quotes gives app. Later arguments are dropped in both
    // cases.
    const bool quoted = i < line.size() && line[i] == QLatin1Char('"');
    if (quoted)
        ++i;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == QLatin1Char('"'))
            break;
        if (!quoted && c.isSpace())
            break;
        if (quoted && c == QLatin1Char('\\') && i + 1 < line.size()) {
            program += line[++i];
        } else if (c == QLatin1Char('%') && i + 1 < line.size() && line[i + 1] == QLatin1Char('%')) {
            program += c;
            ++i;
        } else {
            program += c;
        }
    }
    return program;
}

// Relative paths in either variable are passed over. An unset or empty XDG_CONFIG_HOME is not
// absolute either and so leads to ~/.config; with XDG_CONFIG_DIRS set to "conf:/opt/xdg:/etc/xdg"
// the system folder is /opt/xdg.
TSettingsLocations TSettingsLocations::FromEnvironment()
{
    TSettingsLocations locations;
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    locations.UserConfigFolder = QDir::isAbsolutePath(home) ? home : QDir::homePath() + QStringLiteral("/.config");
    locations.SystemConfigFolder = QStringLiteral("/etc/xdg");
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) {
            locations.SystemConfigFolder = dir;
            break;
        }
    }
    return locations;
}

TSettingsStore::TSettingsStore(TSettingsLocations locations)
    : FLocations(std::move(locations))
{
}

void TSettingsStore::SetRootKey(TRegistryRoot root)
{
    // The open key's path belongs to the old root; left in place, it would become the base of
    // relative keys under the new one.
    CloseKey();
    FRoot = root;
}

bool TSettingsStore::OpenKey(const QString &key, bool canCreate)
{
    return Open(key, canCreate, false);
}

bool TSettingsStore::OpenKeyReadOnly(const QString &key)
{
    return Open(key, false, true);
}

// Only forgets the key, as writes have already reached the file. The last error is left alone, so
// it can still be read afterwards.
void TSettingsStore::CloseKey()
{
    FKind = TKeyKind::None;
    FKeyPath.clear();
    FCurrentPath.clear();
    FReadOnly = false;
}

// Successful calls do not clear these fields, so they tell something only right after a call that
// reported failure.
void TSettingsStore::Fail(const QString &message, const QString &systemError, int err)
{
    FLastError = message;
    FLastSystemError = systemError;
    FLastErrno = err;
}

// Finds the file or folder for a key without touching the disk; nullopt means the key has no place
// in this store. Under the current user, \Software\A\B gives A/B.conf in the user's folder. Under
// the local machine RunKey alone is accepted.
std::optional<TSettingsStore::TResolvedKey> TSettingsStore::Resolve(const QString &key) const
{
    QString full = key;
    if (!key.startsWith(QLatin1Char('\\')) && HasOpenKey())
        full = FCurrentPath + QLatin1Char('\\') + key;
    // Empty parts are dropped, so leading, doubled and trailing backslashes make no difference to
    // the path.
    const QStringList parts = full.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    TResolvedKey resolved;
    resolved.FullPath = parts.join(QLatin1Char('\\'));
    if (FRoot == TRegistryRoot::LocalMachine) {
        if (FLocations.SystemConfigFolder.isEmpty()
            || resolved.FullPath.compare(QLatin1String(RunKey), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        resolved.Kind = TKeyKind::AutostartFolder;
        resolved.Path = FLocations.SystemConfigFolder + QStringLiteral("/autostart");
        return resolved;
    }
    // "Software" alone names no file, hence at least two parts. Its case is ignored, but the parts
    // below it keep theirs in the file name, so on a case-sensitive file system App and app are
    // different keys.
    if (FLocations.UserConfigFolder.isEmpty() || parts.size() < 2
        || parts[0].compare(kSoftware, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QStringList below = parts.mid(1);
    for (const QString &part : below) {
        if (!ValidFileNamePart(part))
            return std::nullopt;
    }
    resolved.Kind = TKeyKind::UserFile;
    resolved.Path = FLocations.UserConfigFolder + QLatin1Char('/') + below.join(QLatin1Char('/')) + QStringLiteral(".conf");
    return resolved;
}

bool TSettingsStore::Open(const QString &key, bool canCreate, bool readOnly)
{
    // Resolve must come before CloseKey, because a relative key is built on the path of the key
    // still open. Whatever the outcome, that old key is closed afterwards.
    const auto resolved = Resolve(key);
    CloseKey();
    if (!resolved) {
        Fail(QStringLiteral("Key '%1' is not kept by this store").arg(key),
             QStringLiteral("Key '%1' is not kept by this store").arg(key), 0);
        return false;
    }
    const QFileInfo info(resolved->Path);
    QString error;
    int err = 0;
    if (resolved->Kind == TKeyKind::AutostartFolder) {
        if (!info.isDir()) {
            if (!canCreate) {
                Fail(QStringLiteral("Failed to open key '%1'").arg(key), SystemErrorText(resolved->Path, ENOENT), ENOENT);
                return false;
            }
            if (!MakeFolder(resolved->Path, &error, &err)) {
                Fail(QStringLiteral("Failed to create key '%1'").arg(key), error, err);
                return false;
            }
        }
    } else if (!info.isFile()) {
        if (!canCreate) {
            Fail(QStringLiteral("Failed to open key '%1'").arg(key), SystemErrorText(resolved->Path, ENOENT), ENOENT);
            return false;
        }
        // A new key starts as a file holding just the header, so that it exists and can be opened
        // before its first value is written.
        if (!MakeFolder(info.absolutePath(), &error, &err)
            || !WriteFileAtomically(resolved->Path, QByteArray(kConfHeader), 0600, &error, &err)) {
            Fail(QStringLiteral("Failed to create key '%1'").arg(key), error, err);
            return false;
        }
    }
    // Set only after every check and creation has succeeded, so a failed call leaves no key open.
    FKind = resolved->Kind;
    FKeyPath = resolved->Path;
    FCurrentPath = resolved->FullPath;
    FReadOnly = readOnly;
    return true;
}

// Valid only while the autostart folder is the open key. The name goes into the path as it is, so
// callers check it with ValidFileNamePart first.
QString TSettingsStore::DesktopEntryPath(const QString &name) const
{
    return FKeyPath + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

std::optional<QString> TSettingsStore::ReadString(const QString &name)
{
    if (FKind == TKeyKind::AutostartFolder) {
        if (!ValidFileNamePart(name))
            return QString();
        QFile file(DesktopEntryPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return ReadDesktopEntryValue(file.readAll());
    }
    if (FKind == TKeyKind::UserFile) {
        QString error;
        int err = 0;
        const auto lines = ReadConf(FKeyPath, &error, &err);
        // A file that cannot be read gives the empty string, as a missing value does; nullopt is
        // kept for a value of the wrong type.
        if (!lines)
            return QString();
        for (const TConfLine &line : *lines) {
            // Names match without regard to case and the first match decides, the same line that
            // WriteString replaces when a name occurs twice.
            if (!line.IsValue || line.Name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (line.Type == TValueType::Other) {
                Fail(QStringLiteral("Invalid data type for '%1'").arg(name), QString(), 0);
                return std::nullopt;
            }
            return line.Data;
        }
    }
    return QString();
}

bool TSettingsStore::WriteString(const QString &name, const QString &value)
{
    const QString failed = QStringLiteral("Failed to set data for '%1'").arg(name);
    if (FKind == TKeyKind::None) {
        Fail(failed, QStringLiteral("No key is open"), 0);
        return false;
    }
    if (FReadOnly) {
        Fail(failed, QStringLiteral("The key '%1' is open for reading only").arg(FCurrentPath), EBADF);
        return false;
    }
    QString error;
    int err = 0;
    if (FKind == TKeyKind::AutostartFolder) {
        if (!ValidFileNamePart(name) || name.contains(QLatin1Char('\n'))) {
            Fail(failed, QStringLiteral("'%1' cannot name an autostart entry").arg(name), EINVAL);
            return false;
        }
        // Every user's session reads the entry, so it must be readable by all.
        if (!WriteFileAtomically(DesktopEntryPath(name), DesktopEntry(name, value), 0644, &error, &err)) {
            Fail(failed, error, err);
            return false;
        }
        return true;
    }
    // The file is read again for each write, so lines changed by hand since the key was opened are
    // carried over. If it has been deleted meanwhile, there are no lines and it is created afresh.
    auto lines = ReadConf(FKeyPath, &error, &err);
    if (!lines) {
        Fail(failed, error, err);
        return false;
    }
    const QString text = EscapeQuoted(name) + QLatin1Char('=') + EscapeQuoted(value);
    bool replaced = false;
    for (TConfLine &line : *lines) {
        if (line.IsValue && line.Name.compare(name, Qt::CaseInsensitive) == 0) {
            // The whole line is replaced, so the name takes the caller's spelling and a value of
            // another type becomes a plain string.
            line.Text = text;
            replaced = true;
            break;
        }
    }
    QByteArray content;
    // The header is needed only when nothing was read; otherwise the lines kept from the file
    // already stand for its beginning.
    if (lines->isEmpty())
        content = kConfHeader;
    for (const TConfLine &line : *lines)
        content += line.Text.toUtf8() + '\n';
    if (!replaced)
        content += text.toUtf8() + '\n';
    // The settings are the user's own: nobody else needs to read them.
    if (!WriteFileAtomically(FKeyPath, content, 0600, &error, &err)) {
        Fail(failed, error, err);
        return false;
    }
    return true;
}

} // namespace kelvora
