/*
 * Locates the rules and notices files under the user's configuration folder, and loads and saves
 * the rules. Loading reads the bytes, hands them to the parser and puts the path on an error that
 * comes back. Saving validates, makes the folder, serialises and replaces the file, in that order,
 * so rules that fail the check never reach the disk.
 */
#include "stats/quota/QuotaFiles.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace kelvora {

namespace {

// The rules are the user's own, as the settings beside them.
constexpr mode_t UserFileMode = 0600;
constexpr mode_t UserFolderMode = 0755;

TQuotaError FileFault(const QString &path, const TOsError &error)
{
    return TQuotaError{path, QString(), QString(), QString::fromLocal8Bit(error.Text().c_str())};
}

// A check run as another user (a monitoring agent) meets a file the window
// saves for its owner alone: it is told what to do, not only refused.
TQuotaError ReadFault(const QString &path, const TOsError &error)
{
    TQuotaError fault = FileFault(path, error);
    // Only a refused permission gets the hint; other errors keep the system's text alone.
    if (error.Code == EACCES) {
        fault.Reason += QStringLiteral("; файл правил доступен только его владельцу: запустите проверку от имени "
                                       "этого пользователя или укажите свой файл правил через --quotas");
    }
    return fault;
}

} // namespace

QString QuotaConfigFolderFromEnvironment()
{
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute, so it falls back to
    // ~/.config just as a relative path does.
    return QDir::isAbsolutePath(home) ? home : QDir::homePath() + QStringLiteral("/.config");
}

QString QuotaRulesFileIn(const QString &configFolder)
{
    return configFolder + QStringLiteral("/Kelvora.quotas.json");
}

QString QuotaLedgerFileIn(const QString &configFolder)
{
    return configFolder + QStringLiteral("/Kelvora.quota-notices.json");
}

TQuotaResult<TQuotaRules> LoadQuotaRules(const QString &path, std::optional<QByteArray> *text)
{
    auto bytes = ReadRegularFile(QFile::encodeName(path).toStdString(), MaxQuotaFileBytes);
    // Filled before either error return, so a caller also gets the bytes of a file that was read
    // but does not parse.
    if (text)
        *text = bytes ? std::optional<QByteArray>(QByteArray(bytes->Data.get(), qsizetype(bytes->Size))) : std::nullopt;
    if (!bytes) {
        // Only a missing file means no rules. If other failures gave an empty list too, a caller
        // could not tell an unreadable file from one never made.
        if (bytes.Error().Code == ENOENT)
            return TQuotaRules{};
        return ReadFault(path, bytes.Error());
    }
    auto rules = ParseQuotaRules(QByteArray(bytes->Data.get(), qsizetype(bytes->Size)));
    if (!rules) {
        // The parser is given bytes without a path, so the file is named here.
        TQuotaError error = rules.Error();
        error.File = path;
        return error;
    }
    return rules;
}

TQuotaResult<> SaveQuotaRules(const QString &path, const TQuotaRules &rules)
{
    // The validator gives back a fault, so a true condition means the rules are refused, before
    // the folder or the file is touched.
    if (auto fault = ValidateQuotaRules(rules)) {
        fault->File = path;
        return *fault;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (auto made = MakeFolders(QFile::encodeName(folder).toStdString(), UserFolderMode); !made)
        return FileFault(path, made.Error());
    const QByteArray text = QuotaRulesJson(rules);
    if (auto written = ReplaceFileAtomically(QFile::encodeName(path).toStdString(), text.constData(),
                                             size_t(text.size()), UserFileMode);
        !written)
        return FileFault(path, written.Error());
    return {};
}

} // namespace kelvora
