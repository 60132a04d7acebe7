/*
 * Reads and writes the desktop entry that starts a program at login. Reading takes the first entry
 * that exists, the user's before the system's, and reduces it to a program path or an empty
 * string. Writing changes only the user's entry; the system ones are checked just to choose
 * between removing it and writing a hidden one. The program path passes through two layers of
 * escaping, which reading undoes in reverse order. Only the folder locations are kept between
 * calls, so the answers follow what is on disk.
 */
#include "platform/desktop/AutostartEntry.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/FileOperations.h"
#include "platform/interfaces/LogAreas.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kelvora {

namespace {

// Serves as file name, as the entry's Name and as the value named in errors. After a change,
// entries written under the old name are no longer found or removed.
const QString kAutostartName = QStringLiteral("Kelvora");
constexpr mode_t kUserFolderMode = 0755;
// Like the entries desktops write themselves: readable by all, the user's to change.
constexpr mode_t kAutostartEntryMode = 0644;

std::string Encoded(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString EscapeDesktopString(const QString &text)
{
    // Keeps the value on one line, as the reader splits the file at line ends. Blanks are not
    // escaped although the reader trims values: the text passed in begins and ends with a quote.
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString UnescapeDesktopString(const QString &text)
{
    QString out;
    // Both characters of an escape are consumed in one step, so an escaped backslash followed by n
    // gives a backslash and an n, not a line end. A lone backslash at the end stays.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

// Whether a list value of an entry (OnlyShowIn=GNOME;KDE;) names one of the
// session's desktops.
bool NamesADesktop(const QString &list, const QStringList &desktops)
{
    // Names must match whole and in case. With no desktops known nothing matches, so OnlyShowIn
    // turns an entry off and NotShowIn does not.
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
    // Goes only from false to true, so one reason is enough and the order of the keys does not
    // matter.
    bool disabled = false;
    QString exec;
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of a file with CRLF line ends.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as desktop actions, may have an Exec of their own, which must not
            // replace the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first '=' splits the line, so a value may hold more: Exec=env A=1 prog keeps "env
        // A=1 prog".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
            || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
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
    // An entry without an Exec line also ends as the empty string, and so reads as off.
    return disabled ? QString() : DesktopExecProgram(exec);
}

QByteArray DesktopEntry(const QString &program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "# Started at this user's login. Hidden=true turns it off, also\n"
                                  "# over the machine's own entry of this name.\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + kAutostartName + QLatin1Char('\n');
    // Hidden stands in place of Exec, which ReadDesktopEntryValue reads back as the empty string.
    if (program.isEmpty())
        text += QStringLiteral("Hidden=true\n");
    else
        text += QStringLiteral("Exec=") + DesktopExecValue(program) + QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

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
        case '%':
            // A single '%' would begin a field code such as %f, which the launcher replaces.
            arg += QLatin1String("%%");
            break;
        default:
            arg += c;
        }
    }
    arg += QLatin1Char('"');
    // Has to come last, since it doubles the backslashes added above: /opt/a$b% is first quoted as
    // "/opt/a\$b%%" and then stored as "/opt/a\\$b%%". A backslash in the path ends up as four.
    return EscapeDesktopString(arg);
}

QString DesktopExecProgram(const QString &exec)
{
    // The string escapes went on last, so they come off first; the backslashes that remain belong
    // to the quoting.
    const QString line = UnescapeDesktopString(exec);
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    QString program;
    // An entry written by hand may leave the program unquoted. Then the first blank ends it, while
    // inside quotes blanks are part of the path.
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
            // Skips past the escaped character, so an escaped quote never reaches the test for the
            // closing one.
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

TAutostartEntry::TAutostartEntry(TSettingsLocations locations)
    : FLocations(std::move(locations))
{}

QString TAutostartEntry::UserEntry() const
{
    // Without this test an empty folder would give a path under /autostart at the root of the file
    // system.
    return FLocations.UserConfigFolder.isEmpty()
        ? QString()
        : FLocations.UserConfigFolder + QStringLiteral("/autostart/") + kAutostartName + QStringLiteral(".desktop");
}

QStringList TAutostartEntry::SystemEntries() const
{
    QStringList entries;
    // Keeps the order of the folders, on which Program() relies to find the entry that decides.
    for (const QString &folder : FLocations.SystemConfigFolders)
        entries.append(folder + QStringLiteral("/autostart/") + kAutostartName + QStringLiteral(".desktop"));
    return entries;
}

QString TAutostartEntry::Program() const
{
    QStringList entries = SystemEntries();
    if (const QString user = UserEntry(); !user.isEmpty())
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

TSettingsResult<void> TAutostartEntry::SetProgram(const QString &program)
{
    const QString path = UserEntry();
    if (path.isEmpty())
        return TSettingsError::WriteFailed(kAutostartName, {0, {}, "No settings folder is set"});
    const QStringList machineEntries = SystemEntries();
    // Existence is enough: a machine entry that is itself off still makes turning autostart off
    // write a user entry.
    const bool overMachineEntry = std::any_of(machineEntries.begin(), machineEntries.end(),
                                              [](const QString &entry) { return QFileInfo::exists(entry); });
    if (program.isEmpty() && !overMachineEntry) {
        if (::unlink(Encoded(path).c_str()) != 0) {
            // No entry, or no folder it could be in: autostart is off all the same.
            const int err = errno;
            // Tests the copy of errno, as building the message may change the original.
            if (err != ENOENT && err != ENOTDIR)
                return TSettingsError::WriteFailed(kAutostartName,
                                                   TOsError::FromErrno(err, "Cannot remove " + Encoded(path)));
        }
        return {};
    }
    // Off over a machine-wide entry is an entry too: one that hides it.
    if (auto made = MakeFolders(Encoded(QFileInfo(path).path()), kUserFolderMode); !made)
        return TSettingsError::WriteFailed(kAutostartName, made.Error());
    // Built afresh, so an earlier Hidden=true goes when a program is set, and so do keys another
    // tool added, such as OnlyShowIn.
    const QByteArray entry = DesktopEntry(program);
    if (auto written =
            ReplaceFileAtomically(Encoded(path), entry.constData(), size_t(entry.size()), kAutostartEntryMode);
        !written)
        return TSettingsError::WriteFailed(kAutostartName, written.Error());
    return {};
}

} // namespace kelvora
