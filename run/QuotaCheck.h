#pragma once
// The data caps as the run layer drives them: their check, with the usage
// of every rule it leaves. The window's watch (QuotaWatch.h) is the one in
// use; it keeps the rules file, the notices and their delivery.

#include "stats/quota/QuotaNotices.h"

#include <vector>

namespace kelvora {

class IClock;
class TTraficStatisticManager;

class IQuotaCheck {
public:
    virtual ~IQuotaCheck() = default;
    // The usage of every rule now, and the notices due.
    virtual void Check(const TTraficStatisticManager &manager, const IClock &clock) = 0;
    // What the last check left, in the rules' order; empty after an edit
    // until the next check.
    virtual const std::vector<TQuotaState> &States() const = 0;
};

} // namespace kelvora
