/*
 * Decides whether one traffic record falls under a rule, and words that same choice for the
 * reader. Both functions test the rule's fields in one order, addresses, then interfaces, then the
 * kind of links, so the first that is set settles the matter and the later ones are ignored. A
 * change to the order in one function has to be made in the other, or the text would no longer
 * match what is counted.
 */
#include "stats/quota/QuotaSelection.h"

#include "lanmon/DisplayText.h"

#include <algorithm>

namespace kelvora {

bool QuotaRuleCounts(const TQuotaRule &rule, const TLinkRoles &roles, const TTraficStatistic &stat)
{
    if (!rule.Addresses.empty())
        return std::find(rule.Addresses.begin(), rule.Addresses.end(), stat.IP) != rule.Addresses.end();
    if (!rule.Interfaces.empty()) {
        // The role is looked up for the record's own day, so an old record is judged by that day's
        // entry. A record without an entry is not counted.
        const TLinkRoles::TEntry *entry = roles.Find(stat.Date, stat.IP);
        if (!entry)
            return false;
        return std::any_of(rule.Interfaces.begin(), rule.Interfaces.end(),
                           [entry](const QString &name) { return entry->Interfaces.contains(name); });
    }
    if (rule.Links == TQuotaLinks::All)
        return true;
    return roles.CountsAsUplink(stat.Date, stat.IP);
}

QString QuotaRuleCountsText(const TQuotaRule &rule, const QStringList &uplinks)
{
    if (!rule.Addresses.empty()) {
        QStringList addresses;
        for (const uint32_t address : rule.Addresses)
            addresses.append(IpToStr(address));
        return QStringLiteral("адреса %1").arg(addresses.join(QStringLiteral(", ")));
    }
    if (!rule.Interfaces.empty()) {
        QStringList names(rule.Interfaces.begin(), rule.Interfaces.end());
        return QStringLiteral("интерфейсы %1").arg(names.join(QStringLiteral(", ")));
    }
    if (rule.Links == TQuotaLinks::All)
        return QStringLiteral("все подключения");
    if (uplinks.isEmpty())
        return QStringLiteral("выход в интернет: сейчас его нет");
    return QStringLiteral("выход в интернет: %1").arg(uplinks.join(QStringLiteral(", ")));
}

} // namespace kelvora
