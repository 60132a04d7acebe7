#pragma once
// What the tray shows of a tick, free of pictures: the speed levels of the
// icon's meter, the tooltip's text and the data caps' mark. All of it comes
// from one pass over the snapshot (TraySums); the icons are drawn from it
// by the tray itself (TraySpeedIcon.h, TrayIconMark.h).

#include "stats/MonitorSession.h"
#include "stats/quota/QuotaNotices.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kelvora {

constexpr int kSpeedLevels = 7;

// 0 for no traffic, then 1..kSpeedLevels, each step about eight times the
// speed of the one before (from under 1 Kb/s to 64 Mb/s and more): a bar
// moves for a download starting, not for every wobble of its speed.
int SpeedLevel(int64_t bytesPerSecond);

// The speed meter's levels: receive and send.
struct TSpeedLevels {
    int Receive = 0;
    int Send = 0;
    bool operator==(const TSpeedLevels &) const = default;
};

// The meter's levels from the uplinks' counters (TTraySums) at each update:
// the speeds since the one before. The first update has none to compare
// with, and so has one at the same millisecond.
class TSpeedMeter {
public:
    TSpeedLevels Update(int64_t inOctets, int64_t outOctets, uint32_t now);

private:
    bool FRead = false;
    uint32_t FTick = 0;
    int64_t FInOctets = 0;
    int64_t FOutOctets = 0;
};

// The caps' mark on the tray icon: amber once a warning of the current
// cycle has fired, red at a limit.
enum class TTrayMark {
    None,
    Warning,
    Limit,
};
TTrayMark TrayMarkOf(const std::vector<TQuotaState> &states);

// A snapshot summed once for everything the tray shows.
struct TTraySums {
    // Today's totals and the current receive speed of the connection whose
    // caption is selected, or of the uplinks together when none is selected
    // or the selected one is no longer listed. An address listed on several
    // interfaces counts once: it has one record.
    int64_t Received = 0;
    int64_t Sent = 0;
    int64_t Speed = 0;
    // The same connections' latest send speed, from the recent speeds when
    // they are given.
    int64_t SendSpeed = 0;
    // The uplinks' interface counters, each interface once, for the speed
    // meter: a vanished interface takes its bytes with it.
    int64_t UplinkInOctets = 0;
    int64_t UplinkOutOctets = 0;
    // The uplinks' descriptions, sorted, each once.
    QStringList Uplinks;
};
TTraySums TraySums(const TMonitorSnapshot &snapshot, const TTraficStatisticManager &statistics, int32_t today,
                   const QString &selectedCaption, const TRecentSpeeds *recent = nullptr);

// "Kelvora", then today's received and sent totals, the current receive
// speed and the send speed, then a line per data cap rule (used, limit,
// percentage).
QString TrayToolTipText(const TTraySums &sums, const std::vector<TQuotaState> &quotas);
// The same of the figures' texts already made (TTrayToolTip keeps them).
QString TrayToolTipText(const QString &received, const QString &sent, const QString &speed, const QString &sendSpeed,
                        const QStringList &capLines);

} // namespace kelvora
