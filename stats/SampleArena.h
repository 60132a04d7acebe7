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
    // About count entries are to come (a load that knows its file's size):
    // room for all of them in one block, in pages as large as the system
    // gives, so that filling it takes a few page faults instead of one per
    // 4 KiB.
    void Expect(size_t count);

private:
    // Blocks stay below the size that malloc maps and unmaps on its own
    // (128 KiB), so the memory of a freed archive serves the next one
    // without new page faults.
    static constexpr size_t BlockEntries = 30 * 1024;

    // A block for a large archive starts at a huge page boundary.
    static constexpr size_t LargePage = size_t(2) << 20;
    struct TFree {
        void operator()(void *block) const;
    };

    std::vector<std::unique_ptr<int32_t[]>> FBlocks;
    std::vector<std::unique_ptr<int32_t, TFree>> FLargeBlocks;
    int32_t *FFree = nullptr;
    size_t FLeft = 0;
};

} // namespace kelvora
