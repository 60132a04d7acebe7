#include "SampleArena.h"

#include "FreshMemory.h"

namespace kelvora {

int32_t *TSampleArena::Allocate(size_t count)
{
    if (count <= FLeft) {
        int32_t *slice = FFree;
        FFree += count;
        FLeft -= count;
        return slice;
    }
    // A long history gets a block of its own, and the current block's rest
    // stays for the histories after it.
    if (count > BlockEntries / 4) {
        FBlocks.push_back(std::make_unique_for_overwrite<int32_t[]>(count));
        MapInForWriting(FBlocks.back().get(), count * sizeof(int32_t));
        return FBlocks.back().get();
    }
    FBlocks.push_back(std::make_unique_for_overwrite<int32_t[]>(BlockEntries));
    // The block is about to be filled from end to end.
    MapInForWriting(FBlocks.back().get(), BlockEntries * sizeof(int32_t));
    FFree = FBlocks.back().get() + count;
    FLeft = BlockEntries - count;
    return FBlocks.back().get();
}

} // namespace kelvora
