#include "stats/history/HistorySlots.h"

#include <cstdio>
#include <ctime>

namespace kelvora {

THistorySlots HistorySlotsAt(int64_t wallTimeMs)
{
    // Floor, also before 1970: a clock set back must not fall into the slot after.
    int64_t seconds = wallTimeMs / 1000;
    if (wallTimeMs % 1000 < 0)
        --seconds;
    const time_t now = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return {seconds - ((seconds % 300) + 300) % 300, seconds - ((seconds % 3600) + 3600) % 3600};
    // Local hours begin where the zone's offset says: counted back from the
    // local minute and second, which a change of offset at a full hour (every
    // zone's way) never cuts.
    const int64_t intoHour = int64_t(local.tm_min) * 60 + local.tm_sec;
    const int64_t intoFive = int64_t(local.tm_min % 5) * 60 + local.tm_sec;
    return {seconds - intoFive, seconds - intoHour};
}

const char *LocalSlotText(int64_t startSeconds, char (&buffer)[64])
{
    const time_t start = static_cast<time_t>(startSeconds);
    tm local{};
    if (localtime_r(&start, &local) == nullptr) {
        buffer[0] = '\0';
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return buffer;
}

} // namespace kelvora
