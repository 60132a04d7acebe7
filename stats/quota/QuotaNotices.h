#pragma once
// Every rule at once, as the window, its tray and its notifications need
// it: per rule its usage and, when one is due, the notice to send now, with
// its Russian texts and urgency. The notice is already kept in the ledger,
// and the ledger written once for all of them, when this returns
// (QuotaNoticeLedger.h). Also the rule's line of the tray
// tooltip and the page's texts, in the program's own size and date texts.

#include "stats/quota/QuotaNoticeLedger.h"
#include "stats/quota/QuotaRule.h"
#include "stats/quota/QuotaSums.h"
#include "stats/quota/QuotaUsage.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvora {

class IClock;
class TTraficStatisticManager;

struct TQuotaNotice {
    int Threshold = 0; // the warning percentage, 100 at the limit, 0 for the projection
    int Urgency = 1;   // the notification hint: 1 a warning, 2 the limit
    QString Summary;   // "Трафик «Мобильный»: 80% лимита"
    QString Body;      // used, limit and the cycle's last day
};

struct TQuotaState {
    TQuotaRule Rule;
    TQuotaUsage Usage;
    std::optional<TQuotaNotice> Notice; // to send now
    int HighestFired = 0;               // the cycle's highest notice so far, this one included
};

struct TQuotaCheck {
    std::vector<TQuotaState> States; // in the rules' order
    QString LedgerError;             // a failed write of the ledger, for the log
};

// The usage of every rule now, and the notices due, claimed in the ledger;
// what rules no longer in the list had fired is forgotten. The sums keep
// the past days' part of every rule's use from one check to the next.
TQuotaCheck CheckQuotas(const TQuotaRules &rules, const TTraficStatisticManager &manager, const IClock &clock,
                        TQuotaNoticeLedger &ledger, TQuotaSums &sums);
// The same, every sum worked out anew.
TQuotaCheck CheckQuotas(const TQuotaRules &rules, const TTraficStatisticManager &manager, const IClock &clock,
                        TQuotaNoticeLedger &ledger);

// The notice's texts for a threshold reached.
TQuotaNotice QuotaNoticeFor(const TQuotaRule &rule, const TQuotaUsage &usage, int threshold);

// The notice that the projection passes the limit.
TQuotaNotice QuotaProjectionNoticeFor(const TQuotaRule &rule, const TQuotaUsage &usage);

// "получено", "отправлено" or "всего": what a rule counts, in a row's text.
QString QuotaDirectionText(TQuotaDirection direction);
// "80%": whole percent, rounded down, so that 79.99% is not yet a warning
// at 80%; never below 0.
QString QuotaPercentText(double percent);
// "40.00 Gb из 50.00 Gb (80%)"
QString QuotaUsedText(const TQuotaUsage &usage);
// "Мобильный: 40.00 Gb из 50.00 Gb (80%)", for the tray tooltip.
QString QuotaToolTipLine(const TQuotaRule &rule, const TQuotaUsage &usage);
// "2026.01.05 – 2026.02.04"
QString QuotaCycleText(const TQuotaCycle &cycle);
// "прогноз 62.10 Gb", or "прогноз через час" in the cycle's first hour.
QString QuotaProjectionText(const TQuotaUsage &usage);
// "осталось 1.20 Gb в день"
QString QuotaLeftPerDayText(const TQuotaUsage &usage);

} // namespace kelvora
