#pragma once
// Which records a data cap's rule takes (QuotaRule.h says what it counts).

#include "stats/LinkRoles.h"
#include "stats/quota/QuotaRule.h"
#include "stats/TraficStatistic.h"

#include <QString>

namespace kelvora {

bool QuotaRuleCounts(const TQuotaRule &rule, const TLinkRoles &roles, const TTraficStatistic &stat);

// What the rule counts, in words for the caps page: its addresses, its
// interfaces, "все подключения", or the uplinks' names as `uplinks` gives
// them (none: nothing is counted).
QString QuotaRuleCountsText(const TQuotaRule &rule, const QStringList &uplinks);

} // namespace kelvora
