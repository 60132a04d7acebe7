#pragma once
// The applications that used the most of a cap's cycle, from the records of
// their days: what the caps page says under a rule's details. The records
// are of every link the service sees, not only those the rule counts.

#include "stats/AppDayRecords.h"
#include "stats/quota/QuotaCycle.h"
#include "stats/quota/QuotaRule.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora {

struct TAppCycleUse {
    QString App;
    uint64_t Bytes = 0;

    bool operator==(const TAppCycleUse &) const = default;
};

// At most count applications with bytes in the cycle's days, in the rule's
// direction, the most first, equals by name.
std::vector<TAppCycleUse> TopAppsOfCycle(const IAppDayRecords &records, const TQuotaCycle &cycle,
                                         TQuotaDirection direction, size_t count = 3);
// The sentence for them; empty for none.
QString TopAppsText(const std::vector<TAppCycleUse> &top);

} // namespace kelvora
