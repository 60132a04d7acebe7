#include "SettingsStore.h"

#include "AtomicFile.h"
#include "LogAreas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kelvora {

namespace {

const QString kHideName = QStringLiteral("hide");
const QString kAutostartName = QStringLiteral("Kelvora");
const char kConfHeader[] = "; Kelvora settings: one value a line, \"name\"=\"text\" for a string.\n";

// The settings are the user's own: nobody else needs to read them.
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kUserFolderMode = 0755;
// Like the entries desktops write themselves: readable by all, the user's to change.
constexpr mode_t kAutostartEntryMode = 0644;

std::string Encoded(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

TSettingsError WriteFailed(const QString &name, TOsError os)
{
    return {TSettingsFailure::WriteFailed, name, std::move(os)};
}

// --- the user file: one value a line ---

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
            i += 2;
            break;
        }
        default: out += line[i];
        }
    }
    return std::nullopt;
}

struct TConfLine {
    QString Text;          // the line as it stands in the file
    QString Name;          // empty for lines that hold no value
    bool IsValue = false;
    bool IsString = false; // "text" or expand:"text"; anything else is another type
    QString Data;
};

TConfLine ParseConfLine(const QString &text)
{
    TConfLine line;
    line.Text = text;
    qsizetype pos = 0;
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    const auto name = ParseQuoted(text, pos);
    if (!name || pos >= text.size() || text[pos] != QLatin1Char('='))
        return line;
    line.IsValue = true;
    line.Name = *name;
    ++pos;
    const QString rest = text.mid(pos);
    qsizetype start = rest.startsWith(QLatin1String("expand:")) ? 7 : 0;
    const auto data = ParseQuoted(rest, start);
    if (data && rest.mid(start).trimmed().isEmpty()) {
        line.IsString = true;
        line.Data = *data;
    }
    return line;
}

// The file's lines; none when it is missing, the error when it is there but
// cannot be read.
TResult<QList<TConfLine>> ReadConf(const QString &path)
{
    QList<TConfLine> lines;
    auto bytes = ReadWholeFile(Encoded(path));
    if (!bytes) {
        if (bytes.Error().Code == ENOENT)
            return lines;
        return bytes.Error();
    }
    const QString text = QString::fromUtf8(bytes->Data.get(), qsizetype(bytes->Size));
    for (const QString &l : text.split(QLatin1Char('\n'))) {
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

// Whether a list value of an entry (OnlyShowIn=GNOME;KDE;) names one of the
// session's desktops.
bool NamesADesktop(const QString &list, const QStringList &desktops)
{
    for (const QString &name : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (desktops.contains(name))
            return true;
    }
    return false;
}

// The value a desktop entry stands for: the program it starts in a session
// of these desktops, or the empty string when the entry is turned off or
// starts nothing there.
QString ReadDesktopEntryValue(const QByteArray &content, const QStringList &desktops)
{
    bool inMainGroup = false;
    bool disabled = false;
    QString exec;
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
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
        else if (key == QLatin1String("OnlyShowIn") && !NamesADesktop(value, desktops))
            disabled = true;
        else if (key == QLatin1String("NotShowIn") && NamesADesktop(value, desktops))
            disabled = true;
        // A name without a slash is looked up in PATH, as the session does.
        else if (key == QLatin1String("TryExec")
                 && QStandardPaths::findExecutable(UnescapeDesktopString(value)).isEmpty())
            disabled = true;
    }
    return disabled ? QString() : DesktopExecProgram(exec);
}

QByteArray DesktopEntry(const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "# Started at this user's login. Hidden=true turns it off, also\n"
                                  "# over the machine's own entry of this name.\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + kAutostartName + QLatin1Char('\n');
    if (program.isEmpty())
        text += QStringLiteral("Hidden=true\n");
    else
        text += QStringLiteral("Exec=") + DesktopExecValue(program) + QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

QString TSettingsError::Message() const
{
    return Kind == TSettingsFailure::InvalidDataType ? QStringLiteral("Invalid data type for '%1'").arg(ValueName)
                                                     : QStringLiteral("Failed to set data for '%1'").arg(ValueName);
}

QString DesktopExecValue(const QString &program)
{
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
        case '%': arg += QLatin1String("%%"); break;
        default: arg += c;
        }
    }
    arg += QLatin1Char('"');
    return EscapeDesktopString(arg);
}

QString DesktopExecProgram(const QString &exec)
{
    const QString line = UnescapeDesktopString(exec);
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    QString program;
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

TSettingsLocations TSettingsLocations::FromEnvironment()
{
    TSettingsLocations locations;
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    locations.UserConfigFolder = QDir::isAbsolutePath(home) ? home : QDir::homePath() + QStringLiteral("/.config");
    // Relative folders are to be ignored, by the base directory rules.
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            locations.SystemConfigFolders.append(dir);
    }
    if (locations.SystemConfigFolders.isEmpty())
        locations.SystemConfigFolders.append(QStringLiteral("/etc/xdg"));
    locations.CurrentDesktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return locations;
}

TSettingsStore::TSettingsStore(TSettingsLocations locations)
    : FLocations(std::move(locations))
{
}

QString TSettingsStore::UserFile() const
{
    return FLocations.UserConfigFolder.isEmpty() ? QString()
                                                 : FLocations.UserConfigFolder + QStringLiteral("/Kelvora.conf");
}

QString TSettingsStore::UserAutostartEntry() const
{
    return FLocations.UserConfigFolder.isEmpty() ? QString()
                                                 : FLocations.UserConfigFolder + QStringLiteral("/autostart/")
            + kAutostartName + QStringLiteral(".desktop");
}

QStringList TSettingsStore::SystemAutostartEntries() const
{
    QStringList entries;
    for (const QString &folder : FLocations.SystemConfigFolders)
        entries.append(folder + QStringLiteral("/autostart/") + kAutostartName + QStringLiteral(".desktop"));
    return entries;
}

TSettingsResult<QString> TSettingsStore::StringValue(const QString &name) const
{
    const QString path = UserFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    const auto lines = ReadConf(path);
    if (!lines) {
        // Reads as unset, as a key that cannot be opened does; only the log says why.
        qCWarning(lcPlatform, "%s", lines.Error().Text().c_str());
        return QString();
    }
    // The first value of the name decides, in any case of its letters.
    for (const TConfLine &line : *lines) {
        if (!line.IsValue || line.Name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!line.IsString)
            return TSettingsError{TSettingsFailure::InvalidDataType, name, {}};
        return line.Data;
    }
    return QString();
}

TSettingsResult<bool> TSettingsStore::HiddenStart() const
{
    const auto value = StringValue(kHideName);
    if (!value)
        return value.Error();
    return *value == QLatin1String("yes");
}

TSettingsResult<QString> TSettingsStore::TextfileFolder() const
{
    return StringValue(QStringLiteral("textfile-dir"));
}

TSettingsResult<void> TSettingsStore::SetHiddenStart(bool on)
{
    const QString path = UserFile();
    if (path.isEmpty())
        return WriteFailed(kHideName, {0, {}, "No settings folder is set"});
    if (auto made = MakeFolders(Encoded(FLocations.UserConfigFolder), kUserFolderMode); !made)
        return WriteFailed(kHideName, made.Error());
    auto lines = ReadConf(path);
    if (!lines)
        return WriteFailed(kHideName, lines.Error());
    const QString text = on ? QStringLiteral("\"hide\"=\"yes\"") : QStringLiteral("\"hide\"=\"no\"");
    bool replaced = false;
    for (TConfLine &line : *lines) {
        if (line.IsValue && line.Name.compare(kHideName, Qt::CaseInsensitive) == 0) {
            line.Text = text;
            replaced = true;
            break;
        }
    }
    QByteArray content;
    if (lines->isEmpty())
        content = kConfHeader;
    for (const TConfLine &line : *lines)
        content += line.Text.toUtf8() + '\n';
    if (!replaced)
        content += text.toUtf8() + '\n';
    if (auto written = ReplaceFileAtomically(Encoded(path), content.constData(), size_t(content.size()), kUserFileMode);
        !written)
        return WriteFailed(kHideName, written.Error());
    return {};
}

QString TSettingsStore::Autostart() const
{
    QStringList entries = SystemAutostartEntries();
    if (const QString user = UserAutostartEntry(); !user.isEmpty())
        entries.prepend(user);
    for (const QString &path : entries) {
        // The first entry there decides, even one that is off or unreadable:
        // it hides those of the folders after it.
        if (!QFileInfo::exists(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcPlatform, "Cannot read %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
            return {};
        }
        return ReadDesktopEntryValue(file.readAll(), FLocations.CurrentDesktops);
    }
    return {};
}

TSettingsResult<void> TSettingsStore::SetAutostart(const QString &program)
{
    const QString path = UserAutostartEntry();
    if (path.isEmpty())
        return WriteFailed(kAutostartName, {0, {}, "No settings folder is set"});
    const QStringList machineEntries = SystemAutostartEntries();
    const bool overMachineEntry = std::any_of(machineEntries.begin(), machineEntries.end(),
                                              [](const QString &entry) { return QFileInfo::exists(entry); });
    if (program.isEmpty() && !overMachineEntry) {
        if (::unlink(Encoded(path).c_str()) != 0) {
            // No entry, or no folder it could be in: autostart is off all the same.
            const int err = errno;
            if (err != ENOENT && err != ENOTDIR)
                return WriteFailed(kAutostartName, TOsError::FromErrno(err, "Cannot remove " + Encoded(path)));
        }
        return {};
    }
    // Off over a machine-wide entry is an entry too: one that hides it.
    if (auto made = MakeFolders(Encoded(QFileInfo(path).path()), kUserFolderMode); !made)
        return WriteFailed(kAutostartName, made.Error());
    const QByteArray entry = DesktopEntry(program);
    if (auto written = ReplaceFileAtomically(Encoded(path), entry.constData(), size_t(entry.size()), kAutostartEntryMode);
        !written)
        return WriteFailed(kAutostartName, written.Error());
    return {};
}

} // namespace kelvora
