/*
 * Runs one check over all the quota rules and words the results for the user. For each rule
 * CheckQuotas gets the usage from the sums, asks the ledger whether a notice is due, and builds
 * its text. The ledger is flushed once, after the last rule, so notices are to be sent only after
 * CheckQuotas returns. The other functions keep no state and turn a usage or a cycle into Russian
 * text.
 */
#include "stats/quota/QuotaNotices.h"

#include "platform/interfaces/Clock.h"
#include "lanmon/DisplayText.h"

#include <QDateTime>

#include <cmath>

namespace kelvora {

TQuotaCheck CheckQuotas(const TQuotaRules &rules, const TTraficStatisticManager &manager, const IClock &clock,
                        TQuotaNoticeLedger &ledger, TQuotaSums &sums)
{
    TQuotaCheck check;
    check.States.reserve(rules.size());
    // Read once before the loop, so the rules are all measured at the same day and time even if
    // midnight passes during a long list.
    const int32_t today = clock.Today();
    const int64_t nowMs = clock.WallTimeMs();
    // A rule renamed or removed leaves nothing behind to grow the file.
    ledger.KeepOnly(rules);
    // The sums are asked by place in the list, not by name, so the number of places is settled
    // before the first UsageAt.
    sums.KeepPlaces(rules.size());
    for (size_t place = 0; place < rules.size(); ++place) {
        const TQuotaRule &rule = rules[place];
        TQuotaState state;
        state.Rule = rule;
        state.Usage = sums.UsageAt(place, rule, manager, today, nowMs);
        // The claim is only recorded in memory here. With warnings at 50 and 80 and a usage of
        // 85%, the first check gives a single notice, for 80.
        const TQuotaClaim claim = ledger.Claim(rule, state.Usage);
        if (claim.Threshold)
            state.Notice = QuotaNoticeFor(rule, state.Usage, *claim.Threshold);
        // One notice a rule a check: a projection due with a threshold is
        // told at the next check.
        else if (ledger.ClaimProjection(rule, state.Usage))
            state.Notice = QuotaProjectionNoticeFor(rule, state.Usage);
        // Read after the claims, so a threshold claimed just now is included. A projection's
        // record does not show: its key is -1, and the search starts at 0.
        state.HighestFired = ledger.HighestFired(rule.Name, state.Usage.Cycle.FirstDay, rule.LimitBytes);
        check.States.push_back(std::move(state));
    }
    // A failed write takes no notice back: the states keep theirs, and the error is returned
    // beside them.
    if (auto flushed = ledger.Flush(); !flushed)
        check.LedgerError = flushed.Error().Text();
    return check;
}

TQuotaCheck CheckQuotas(const TQuotaRules &rules, const TTraficStatisticManager &manager, const IClock &clock,
                        TQuotaNoticeLedger &ledger)
{
    // These sums live for this call alone, so nothing counted here is reused by a later check.
    TQuotaSums sums;
    return CheckQuotas(rules, manager, clock, ledger, sums);
}

TQuotaNotice QuotaNoticeFor(const TQuotaRule &rule, const TQuotaUsage &usage, int threshold)
{
    TQuotaNotice notice;
    notice.Threshold = threshold;
    notice.Urgency = threshold >= 100 ? 2 : 1;
    // Both values go into one arg call, which leaves a name that itself contains %2 as it is;
    // chained calls would replace the marker inside the name.
    notice.Summary = threshold >= 100
        ? QStringLiteral("Трафик «%1»: лимит исчерпан").arg(rule.Name)
        : QStringLiteral("Трафик «%1»: %2% лимита").arg(rule.Name, QString::number(threshold));
    notice.Body =
        QStringLiteral("Использовано %1 из %2 (%3). Цикл до %4 включительно.")
            .arg(QuotaSizeText(usage.UsedBytes, usage.Decimal), QuotaSizeText(usage.LimitBytes, usage.Decimal),
                 QuotaPercentText(usage.Percent), DayText(usage.Cycle.LastDay));
    return notice;
}

TQuotaNotice QuotaProjectionNoticeFor(const TQuotaRule &rule, const TQuotaUsage &usage)
{
    TQuotaNotice notice;
    // 0 sets a projection apart from a threshold notice, as Claim never hands out a threshold of
    // 0.
    notice.Threshold = 0;
    notice.Urgency = 1;
    notice.Summary = QStringLiteral("Трафик «") + rule.Name + QStringLiteral("»: прогноз выше лимита");
    // CheckQuotas comes here only after ClaimProjection has found a projected total above the
    // limit, so the fallback of 0 does not show in its notices.
    notice.Body =
        QStringLiteral("При нынешнем темпе к концу цикла (%1) будет использовано %2 из %3. Использовано %4 (%5); "
                       "чтобы уложиться, не больше %6 в день.")
            .arg(DayText(usage.Cycle.LastDay), QuotaSizeText(usage.ProjectedBytes.value_or(0), usage.Decimal),
                 QuotaSizeText(usage.LimitBytes, usage.Decimal), QuotaSizeText(usage.UsedBytes, usage.Decimal),
                 QuotaPercentText(usage.Percent), QuotaSizeText(usage.LeftPerDayBytes, usage.Decimal));
    return notice;
}

QString QuotaDirectionText(TQuotaDirection direction)
{
    switch (direction) {
    case TQuotaDirection::Received:
        return QStringLiteral("получено");
    case TQuotaDirection::Sent:
        return QStringLiteral("отправлено");
    case TQuotaDirection::Total:
        // Total shares the last return, which also gives a value outside the enum a text.
        break;
    }
    return QStringLiteral("всего");
}

QString QuotaPercentText(double percent)
{
    // Rounded down, so that 100% shows only once the limit is really reached: 99.97 reads as 99%.
    // A negative share reads as 0%.
    return QString::number(std::floor(std::max(percent, 0.0)), 'f', 0) + QLatin1Char('%');
}

QString QuotaUsedText(const TQuotaUsage &usage)
{
    return QStringLiteral("%1 из %2 (%3)")
        .arg(QuotaSizeText(usage.UsedBytes, usage.Decimal), QuotaSizeText(usage.LimitBytes, usage.Decimal),
             QuotaPercentText(usage.Percent));
}

QString QuotaToolTipLine(const TQuotaRule &rule, const TQuotaUsage &usage)
{
    return rule.Name + QStringLiteral(": ") + QuotaUsedText(usage);
}

QString QuotaCycleText(const TQuotaCycle &cycle)
{
    // LastDay belongs to the cycle, so it is shown as it is, with no day taken off.
    return DayText(cycle.FirstDay) + QStringLiteral(" – ") + DayText(cycle.LastDay);
}

QString QuotaProjectionText(const TQuotaUsage &usage)
{
    // A projection not yet available is said in words, so that it is not mistaken for a projection
    // of 0 bytes.
    if (!usage.ProjectedBytes)
        return QStringLiteral("прогноз через час");
    return QStringLiteral("прогноз %1").arg(QuotaSizeText(*usage.ProjectedBytes, usage.Decimal));
}

QString QuotaLeftPerDayText(const TQuotaUsage &usage)
{
    return QStringLiteral("осталось %1 в день").arg(QuotaSizeText(usage.LeftPerDayBytes, usage.Decimal));
}

} // namespace kelvora
