#include "TrayToolTip.h"

#include "DisplayText.h"

#include <unordered_set>

namespace kelvora {

QString TrayToolTipText(const TMonitorSnapshot &snapshot, const TTraficStatisticManager &statistics, int32_t today,
                        const QString &selectedCaption, const TRecentSpeeds *recent)
{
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

    int64_t received = 0;
    int64_t sent = 0;
    int64_t speed = 0;
    int64_t sendSpeed = 0;
    std::unordered_set<uint32_t> counted;
    for (const TConnectionRow &row : snapshot) {
        const uint32_t address = row.Info.Address;
        // What the provider bills: loopback, a tunnel (its bytes are on the
        // uplink already) and links to local containers are left out.
        if (!oneConnection && row.Info.Role != TLinkRole::Uplink)
            continue;
        if ((oneConnection && address != selected) || !counted.insert(address).second)
            continue;
        // The poll that listed a connection has accounted it: today's record
        // is missing only from midnight to the next poll.
        const TTraficStatistic *stat = statistics.Find(address, today);
        if (!stat)
            continue;
        received += stat->Received;
        sent += stat->Sent;
        if (!stat->Samples.empty())
            speed += stat->Samples.back();
        if (recent)
            sendSpeed += recent->SendSpeedOf(address);
    }
    const QString text =
        QStringLiteral("Kelvora\nПолучено за сегодня: %1\nОтправлено за сегодня: %2\nТекущая скорость: %3/s")
            .arg(FormatSize(true, received), FormatSize(true, sent), FormatSize(true, speed));
    if (!recent)
        return text;
    return text + QStringLiteral("\nСкорость отправки: %1/s").arg(FormatSize(true, sendSpeed));
}

QString TrayToolTipWithQuotas(const QString &toolTip, const QStringList &quotaLines)
{
    // Joining an empty list would leave a trailing newline.
    if (quotaLines.isEmpty())
        return toolTip;
    return toolTip + QLatin1Char('\n') + quotaLines.join(QLatin1Char('\n'));
}

} // namespace kelvora
