#pragma once
// Where the caps' files are and how the rules file is read and written: the
// rules in <user config>/Kelvora.quotas.json, beside Kelvora.conf, and the
// notices that have fired in <user config>/Kelvora.quota-notices.json. A
// missing rules file is no rules; one that cannot be read or parsed is one
// error, and the file is left as it is. Saving replaces it atomically.

#include "QuotaRule.h"

#include <QString>

namespace kelvora {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString QuotaConfigFolderFromEnvironment();
QString QuotaRulesFileIn(const QString &configFolder);
QString QuotaLedgerFileIn(const QString &configFolder);

// The rules of the file, checked; none when it does not exist. The error
// names the file.
TQuotaResult<TQuotaRules> LoadQuotaRules(const QString &path);

// Checks the rules, then replaces the file in one step, making its folder;
// the old file stays whole on any failure.
TQuotaResult<> SaveQuotaRules(const QString &path, const TQuotaRules &rules);

} // namespace kelvora
