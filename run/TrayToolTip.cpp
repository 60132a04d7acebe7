/*
 * Remembers the figures behind the tooltip and the text made of each, so that formatting is done
 * only for those that changed. Update passes every total and cap through a Refresh, which
 * compares, stores and reformats, and joins the kept texts when at least one reports a change.
 */
#include "run/TrayToolTip.h"

#include "lanmon/DisplayText.h"
#include "stats/quota/QuotaNotices.h"

#include <QStringList>

namespace kelvora {

bool TTrayToolTip::Refresh(TSize &size, int64_t bytes)
{
    // Made tells a figure never formatted from one that is really 0, which would equal the initial
    // Bytes and leave the text empty.
    if (size.Made && size.Bytes == bytes)
        return false;
    size.Made = true;
    size.Bytes = bytes;
    size.Text = FormatSize(true, bytes);
    return true;
}

bool TTrayToolTip::Refresh(TCapLine &line, const TQuotaState &state)
{
    // What QuotaToolTipLine reads: the name, used, limit, percentage and units.
    const TQuotaUsage &usage = state.Usage;
    // A null text marks a line not made yet, as resize leaves new ones.
    if (!line.Text.isNull() && line.Name == state.Rule.Name && line.Used == usage.UsedBytes
        && line.Limit == usage.LimitBytes && line.Percent == usage.Percent && line.Decimal == usage.Decimal)
        return false;
    line.Name = state.Rule.Name;
    line.Used = usage.UsedBytes;
    line.Limit = usage.LimitBytes;
    line.Percent = usage.Percent;
    line.Decimal = usage.Decimal;
    line.Text = QuotaToolTipLine(state.Rule, usage);
    return true;
}

std::optional<QString> TTrayToolTip::Update(const TTraySums &sums, const std::vector<TQuotaState> &quotas)
{
    // Every figure is looked at, so that each keeps its own text up to date.
    bool changed = !FMade;
    changed |= Refresh(FReceived, sums.Received);
    changed |= Refresh(FSent, sums.Sent);
    changed |= Refresh(FSpeed, sums.Speed);
    changed |= Refresh(FSendSpeed, sums.SendSpeed);
    // Lines are matched by position. With rules A, B, C and A removed, the slots of A and B are
    // compared with B and C and made again. Removing the last rule changes no remaining line, so
    // the size itself has to count as a change.
    if (FCaps.size() != quotas.size()) {
        FCaps.resize(quotas.size());
        changed = true;
    }
    for (size_t i = 0; i < quotas.size(); ++i)
        changed |= Refresh(FCaps[i], quotas[i]);
    if (!changed)
        return std::nullopt;
    FMade = true;
    QStringList lines;
    lines.reserve(qsizetype(FCaps.size()));
    for (const TCapLine &line : FCaps)
        lines.append(line.Text);
    return TrayToolTipText(FReceived.Text, FSent.Text, FSpeed.Text, FSendSpeed.Text, lines);
}

} // namespace kelvora
