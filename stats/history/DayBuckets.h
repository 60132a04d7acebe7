#pragma once
// One address's 5-minute buckets of one day, saved and gathered alike, for
// a chart drawn again at every poll: the file is read only when a save may
// have changed it, or another day or address is asked for; what is gathered
// since is taken from memory each time.

#include "stats/history/HistoryBuckets.h"

#include <cstdint>
#include <vector>

namespace kelvora {

class THistoryStore;

class TDayBuckets {
public:
    // In time order, the slot now being counted last.
    std::vector<THistoryBucket> Of(const THistoryStore &store, uint32_t ip, int32_t day);
    // Reads the file again at the next call.
    void Forget() { FRead = false; }

private:
    bool FRead = false;
    const THistoryStore *FStore = nullptr;
    uint32_t FIP = 0;
    int32_t FDay = 0;
    uint64_t FSaves = 0;
    std::vector<THistoryBucket> FSaved;
};

} // namespace kelvora
