#pragma once
// Where the caps' files are and how the rules file is read and written: the
// rules in <user config>/Kelvora.quotas.json, beside Kelvora.conf, and the
// notices that have fired in <user config>/Kelvora.quota-notices.json. A
// missing rules file is no rules; one that cannot be read or parsed is one
// error, and the file is left as it is. Saving replaces it atomically.

#include "stats/quota/QuotaRule.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvora {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString QuotaConfigFolderFromEnvironment();
QString QuotaRulesFileIn(const QString &configFolder);
QString QuotaLedgerFileIn(const QString &configFolder);

// The most a rules or notices file may hold: 10,000 rules of the longest
// names and many addresses are far less.
constexpr size_t MaxQuotaFileBytes = 32u << 20;

// The rules of the file, checked; none when it does not exist. Only a
// regular file is read, and never waits (a FIFO in its place is an error at
// once). The error names the file.
// text, when given, gets the bytes read: none for a missing file (and for
// one that could not be read), empty for an empty one.
TQuotaResult<TQuotaRules> LoadQuotaRules(const QString &path, std::optional<QByteArray> *text = nullptr);

// Checks the rules, then replaces the file in one step, making its folder;
// the old file stays whole on any failure.
TQuotaResult<> SaveQuotaRules(const QString &path, const TQuotaRules &rules);

} // namespace kelvora
