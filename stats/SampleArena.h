#pragma once
// Memory for the samples of loaded records: large blocks handed out in
// slices that never move, all freed with the arena. A load of many records
// then costs a few allocations instead of one per record.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvora {

class TSampleArena {
public:
    // Room for count entries, not initialised, until the arena goes.
    int32_t *Allocate(size_t count);

private:
    // Blocks stay below the size that malloc maps and unmaps on its own
    // (128 KiB), so the memory of a freed archive serves the next one
    // without new page faults.
    static constexpr size_t BlockEntries = 30 * 1024;

    std::vector<std::unique_ptr<int32_t[]>> FBlocks;
    int32_t *FFree = nullptr;
    size_t FLeft = 0;
};

} // namespace kelvora
