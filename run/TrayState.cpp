/*
 * Turns traffic counters and data cap states into what a tray icon and its tooltip show. TraySums
 * makes the figures: its uplink octets suit TSpeedMeter::Update, which keeps the previous reading
 * and grades the difference through SpeedLevel, while its totals and speeds go into the tooltip's
 * text. The caps' states feed both TrayMarkOf and the tooltip's last lines. Only the meter keeps
 * state between calls.
 */
#include "run/TrayState.h"

#include "lanmon/DisplayText.h"

#include <algorithm>
#include <unordered_set>

namespace kelvora {

int SpeedLevel(int64_t bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return 0;
    // For 10000 bytes per second, the thresholds 1024 and 8192 are passed and 65536 is not, so the
    // level is 3.
    int level = 1;
    for (int64_t threshold = 1024; level < kSpeedLevels && bytesPerSecond >= threshold; threshold *= 8)
        ++level;
    return level;
}

TSpeedLevels TSpeedMeter::Update(int64_t inOctets, int64_t outOctets, uint32_t now)
{
    TSpeedLevels levels;
    // The first call has no earlier reading, and an unchanged tick would divide by zero; both
    // leave the levels at 0, but the reading is still stored. The unsigned difference survives the
    // tick's wrap: from 4294967200 to 400 is 496 ms.
    if (FRead && now != FTick) {
        const int64_t ms = int64_t(uint32_t(now - FTick));
        // A vanished interface takes its bytes with it: no speed, not a negative one.
        levels.Receive = SpeedLevel(std::max<int64_t>(0, inOctets - FInOctets) * 1000 / ms);
        levels.Send = SpeedLevel(std::max<int64_t>(0, outOctets - FOutOctets) * 1000 / ms);
    }
    FRead = true;
    FTick = now;
    FInOctets = inOctets;
    FOutOctets = outOctets;
    return levels;
}

TTrayMark TrayMarkOf(const std::vector<TQuotaState> &states)
{
    TTrayMark mark = TTrayMark::None;
    for (const TQuotaState &state : states) {
        if (state.HighestFired >= 100)
            return TTrayMark::Limit;
        // The loop goes on after a warning, since a later rule may have reached its limit: 80
        // followed by 100 gives Limit.
        if (state.HighestFired > 0)
            mark = TTrayMark::Warning;
    }
    return mark;
}

TTraySums TraySums(const TMonitorSnapshot &snapshot, const TTraficStatisticManager &statistics, int32_t today,
                   const QString &selectedCaption, const TRecentSpeeds *recent)
{
    // When no row matches the caption, oneConnection stays false and the sums below fall back to
    // the uplinks.
    uint32_t selected = 0;
    bool oneConnection = false;
    if (!selectedCaption.isEmpty()) {
        for (const TConnectionRow &row : snapshot) {
            if (IpToStr(row.Info.Address).compare(selectedCaption, Qt::CaseInsensitive) == 0) {
                selected = row.Info.Address;
                oneConnection = true;
                break;
            }
        }
    }

    TTraySums sums;
    std::unordered_set<uint32_t> addresses;
    std::unordered_set<uint32_t> interfaces;
    for (const TConnectionRow &row : snapshot) {
        const bool uplink = row.Info.Role == TLinkRole::Uplink;
        // The counters belong to the interface, so one with two addresses has two rows but is
        // added once. This comes before the selection's filter: the meter and the uplinks' list
        // cover every uplink whichever connection is chosen.
        if (uplink && interfaces.insert(row.Info.IfIndex).second) {
            sums.UplinkInOctets += row.Info.InOctets;
            sums.UplinkOutOctets += row.Info.OutOctets;
        }
        if (uplink && !sums.Uplinks.contains(row.Info.Description))
            sums.Uplinks.append(row.Info.Description);
        const uint32_t address = row.Info.Address;
        // What the provider bills: loopback, a tunnel (its bytes are on the
        // uplink already) and links to local containers are left out.
        if (!oneConnection && !uplink)
            continue;
        if ((oneConnection && address != selected) || !addresses.insert(address).second)
            continue;
        // The poll that listed a connection has accounted it: today's record
        // is missing only from midnight to the next poll.
        const TTraficStatistic *stat = statistics.Find(address, today);
        if (!stat)
            continue;
        sums.Received += stat->Received;
        sums.Sent += stat->Sent;
        if (!stat->Samples.empty())
            sums.Speed += stat->Samples.back();
        if (recent)
            sums.SendSpeed += recent->SendSpeedOf(address);
    }
    sums.Uplinks.sort();
    return sums;
}

QString TrayToolTipText(const TTraySums &sums, const std::vector<TQuotaState> &quotas)
{
    QStringList lines;
    lines.reserve(qsizetype(quotas.size()));
    for (const TQuotaState &state : quotas)
        lines.append(QuotaToolTipLine(state.Rule, state.Usage));
    return TrayToolTipText(FormatSize(true, sums.Received), FormatSize(true, sums.Sent), FormatSize(true, sums.Speed),
                           FormatSize(true, sums.SendSpeed), lines);
}

QString TrayToolTipText(const QString &received, const QString &sent, const QString &speed, const QString &sendSpeed,
                        const QStringList &capLines)
{
    QString text = QStringLiteral("Kelvora\nПолучено за сегодня: %1\nОтправлено за сегодня: %2\nТекущая скорость: %3/s"
                                  "\nСкорость отправки: %4/s")
                       .arg(received, sent, speed, sendSpeed);
    // Appended after arg() has run, so a "%1" inside a cap's line stays as it is.
    for (const QString &line : capLines)
        text += QLatin1Char('\n') + line;
    return text;
}

} // namespace kelvora
