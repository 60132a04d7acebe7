/*
 * Keeps the program's settings as quoted name and value lines in one text file in the user's
 * configuration folder. Nothing is cached: every read parses the file afresh and takes the first
 * line of the wanted name, and every write reads all lines, changes or appends one and replaces
 * the file as a whole. The typed getters and setters are thin layers over one string reader and
 * one string writer. A value that is not set reads as an empty string, and one that is not a
 * string as an error.
 */
#include "platform/desktop/SettingsStore.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/FileOperations.h"
#include "platform/interfaces/LogAreas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cmath>

namespace kelvora {

namespace {

const QString kHideName = QStringLiteral("hide");
const QString kSpeedIconName = QStringLiteral("speed-icon");
const QString kPathTimeoutName = QStringLiteral("path-timeout");
// Starts with a semicolon, not a quote, so ParseConfLine takes it for a line without a value and
// later writes carry it along.
const char kConfHeader[] = "; Kelvora settings: one value a line, \"name\"=\"text\" for a string.\n";

// The settings are the user's own: nobody else needs to read them.
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kUserFolderMode = 0755;

std::string Encoded(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// --- the user file: one value a line ---

// Reads a quoted text starting at pos (on the opening quote); pos ends after
// the closing quote. nullopt when the quote is never closed.
std::optional<QString> ParseQuoted(const QString &line, qsizetype &pos)
{
    // On failure pos stays where it was; it moves only when the closing quote is found.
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
        // Steps onto the escaped character; a backslash that ends the line has none, and the text
        // counts as unclosed.
        if (++i >= line.size())
            return std::nullopt;
        switch (line[i].unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        // Takes two characters after the x. In a\x41b, mid gives "41", the code is 0x41 or 'A',
        // and i moves to the '1', so the loop goes on with b and the result is aAb.
        case 'x': {
            bool ok = false;
            const uint code = line.mid(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QChar(code);
            i += 2;
            break;
        }
        // A quote or backslash stands for itself, and so does any other letter with no case above:
        // \q gives q.
        default:
            out += line[i];
        }
    }
    return std::nullopt;
}

// Text is kept beside the parsed parts so that SetString can write back lines it does not change,
// comments and other types included.
struct TConfLine {
    QString Text; // the line as it stands in the file
    QString Name; // empty for lines that hold no value
    bool IsValue = false;
    bool IsString = false; // "text" or expand:"text"; anything else is another type
    QString Data;
};

// Never fails: a line it cannot read comes back with only Text set. "hide"="yes" gives the name
// hide and the data yes, while "hide"=5 is a value but not a string.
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
    // Set before the data is looked at, so a name with unreadable data still counts as that name's
    // line.
    line.IsValue = true;
    line.Name = *name;
    ++pos;
    const QString rest = text.mid(pos);
    // Past the seven characters of "expand:" if they are there; ParseQuoted then moves it on to
    // just after the closing quote.
    qsizetype start = rest.startsWith(QLatin1String("expand:")) ? 7 : 0;
    const auto data = ParseQuoted(rest, start);
    // Only white space may follow the closing quote, which lets through the '\r' of a file with
    // Windows line ends.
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
        // A missing file is an empty one, so a first write can go ahead; any other error must
        // reach the caller.
        if (bytes.Error().Code == ENOENT)
            return lines;
        return bytes.Error();
    }
    const QString text = QString::fromUtf8(bytes->Data.get(), qsizetype(bytes->Size));
    // Empty pieces are left out, among them the one after the last newline, so a rewrite does not
    // keep blank lines.
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        if (!l.isEmpty())
            lines.append(ParseConfLine(l));
    }
    return lines;
}

} // namespace

TSettingsError TSettingsError::WriteFailed(QString valueName, TOsError os)
{
    return {TSettingsFailure::WriteFailed, std::move(valueName), std::move(os)};
}

// Gives the kind of failure and the value's name only; the system's own error is not part of the
// text.
QString TSettingsError::Message() const
{
    return Kind == TSettingsFailure::InvalidDataType ? QStringLiteral("Invalid data type for '%1'").arg(ValueName)
                                                     : QStringLiteral("Failed to set data for '%1'").arg(ValueName);
}

TSettingsLocations TSettingsLocations::FromEnvironment()
{
    TSettingsLocations locations;
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or empty variable is not an absolute path either, so it too falls back to .config
    // in the home folder.
    locations.UserConfigFolder = QDir::isAbsolutePath(home) ? home : QDir::homePath() + QStringLiteral("/.config");
    // Relative folders are to be ignored, by the base directory rules.
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            locations.SystemConfigFolders.append(dir);
    }
    // Also reached when the variable was set but held only relative folders.
    if (locations.SystemConfigFolders.isEmpty())
        locations.SystemConfigFolders.append(QStringLiteral("/etc/xdg"));
    locations.CurrentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return locations;
}

TSettingsStore::TSettingsStore(TSettingsLocations locations)
    : FLocations(std::move(locations))
{}

// An empty result means there is no settings folder: StringValue reads that as unset, SetString
// reports it as a failed write.
QString TSettingsStore::UserFile() const
{
    return FLocations.UserConfigFolder.isEmpty() ? QString()
                                                 : FLocations.UserConfigFolder + QStringLiteral("/Kelvora.conf");
}

// An error comes back only for a value of another type. A value written as "" looks to callers
// that test for emptiness just like one that is not set.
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
        // The search ends here even if a later line of the same name holds a proper string.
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
    // Only this exact spelling turns it on; "Yes", "1" and an unset value all read as false.
    return *value == QLatin1String("yes");
}

TSettingsResult<QString> TSettingsStore::TextfileFolder() const
{
    return StringValue(QStringLiteral("textfile-dir"));
}

TSettingsResult<QString> TSettingsStore::PathTarget() const
{
    return StringValue(QStringLiteral("path-target"));
}

// The text as it stands in the file, not checked to be a number; that is left to the caller.
// HourHistoryDays does the same.
TSettingsResult<QString> TSettingsStore::FiveMinuteHistoryDays() const
{
    return StringValue(QStringLiteral("history-five-minutes-days"));
}

TSettingsResult<QString> TSettingsStore::HourHistoryDays() const
{
    return StringValue(QStringLiteral("history-hours-days"));
}

TSettingsResult<void> TSettingsStore::SetHiddenStart(bool on)
{
    return SetYesNo(kHideName, on);
}

TSettingsResult<bool> TSettingsStore::SpeedInIcon() const
{
    const auto value = StringValue(kSpeedIconName);
    if (!value)
        return value.Error();
    return *value == QLatin1String("yes");
}

TSettingsResult<void> TSettingsStore::SetSpeedInIcon(bool on)
{
    return SetYesNo(kSpeedIconName, on);
}

// The file holds seconds, the caller gets milliseconds, and 0 stands for not set.
TSettingsResult<int> TSettingsStore::PathTimeoutMs() const
{
    const auto value = StringValue(kPathTimeoutName);
    if (!value)
        return value.Error();
    bool ok = false;
    const double seconds = value->trimmed().toDouble(&ok);
    // Written by hand it may say anything: what is no time reads as unset.
    if (!ok || !(seconds > 0) || seconds > 24 * 3600)
        return 0;
    // "2.5" gives 2500. The limit of a day makes at most 86400000, which fits an int.
    return int(std::lround(seconds * 1000));
}

// 1500 is written as "1.5". Ten digits are enough for every time PathTimeoutMs accepts: five
// before the point and three after it at most. A 0 is written too, and reads back as unset.
TSettingsResult<void> TSettingsStore::SetPathTimeoutMs(int milliseconds)
{
    // Always with a full stop, whatever the desktop's language.
    return SetString(kPathTimeoutName, QString::number(milliseconds / 1000.0, 'g', 10));
}

// Off is written as "no"; the line is not removed.
TSettingsResult<void> TSettingsStore::SetYesNo(const QString &name, bool on)
{
    return SetString(name, on ? QStringLiteral("yes") : QStringLiteral("no"));
}

TSettingsResult<void> TSettingsStore::SetString(const QString &name, const QString &value)
{
    const QString path = UserFile();
    if (path.isEmpty())
        return TSettingsError::WriteFailed(name, {0, {}, "No settings folder is set"});
    if (auto made = MakeFolders(Encoded(FLocations.UserConfigFolder), kUserFolderMode); !made)
        return TSettingsError::WriteFailed(name, made.Error());
    // Unlike a read, a write stops at a file that is there but unreadable: going on with no lines
    // would replace the user's other settings with this one.
    auto lines = ReadConf(path);
    if (!lines)
        return TSettingsError::WriteFailed(name, lines.Error());
    const QString text = QStringLiteral("\"%1\"=\"%2\"").arg(name, value);
    bool replaced = false;
    // Changes the first line of the name, the one StringValue reads, and leaves later duplicates
    // alone. The other lines keep their order and text.
    for (TConfLine &line : *lines) {
        if (line.IsValue && line.Name.compare(name, Qt::CaseInsensitive) == 0) {
            line.Text = text;
            replaced = true;
            break;
        }
    }
    // Only a file without lines gets the header. A first SetHiddenStart(true) thus writes the
    // header and then "hide"="yes".
    QByteArray content;
    if (lines->isEmpty())
        content = kConfHeader;
    for (const TConfLine &line : *lines)
        content += line.Text.toUtf8() + '\n';
    if (!replaced)
        content += text.toUtf8() + '\n';
    // The whole content is built before the file is touched, so each failure above leaves the old
    // file as it was.
    if (auto written = ReplaceFileAtomically(Encoded(path), content.constData(), size_t(content.size()), kUserFileMode);
        !written)
        return TSettingsError::WriteFailed(name, written.Error());
    return {};
}

} // namespace kelvora
