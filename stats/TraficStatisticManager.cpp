#include "TraficStatisticManager.h"

namespace kelvora {

TTraficStatisticManager::TTraficStatisticManager(const IClock &clock)
    : FClock(clock)
{
}

TTraficStatistic *TTraficStatisticManager::Add()
{
    FItems.push_back(std::make_unique<TTraficStatistic>());
    return FItems.back().get();
}

TTraficStatistic *TTraficStatisticManager::Find(uint32_t ip, int32_t date) const
{
    for (const auto &item : FItems)
        if (item->Date == date && item->IP == ip)
            return item.get();
    return nullptr;
}

TTraficStatistic *TTraficStatisticManager::TodayStatistic(uint32_t ip)
{
    const int32_t today = FClock.Today();
    if (TTraficStatistic *stat = Find(ip, today))
        return stat;
    TTraficStatistic *stat = Add();
    stat->IP = ip;
    stat->Date = today;
    return stat;
}

} // namespace kelvora
