#pragma once
// Owns every statistics record, in the order they were added, and finds or
// creates today's record of an address.

#include "Clock.h"
#include "TraficStatistic.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvora {

class TTraficStatisticManager {
public:
    explicit TTraficStatisticManager(const IClock &clock);

    TTraficStatistic *Add();
    TTraficStatistic *Find(uint32_t ip, int32_t date) const;
    TTraficStatistic *TodayStatistic(uint32_t ip);
    int Count() const { return static_cast<int>(FItems.size()); }
    TTraficStatistic *Items(int index) const { return FItems[static_cast<size_t>(index)].get(); }

private:
    const IClock &FClock;
    std::vector<std::unique_ptr<TTraficStatistic>> FItems;
};

} // namespace kelvora
