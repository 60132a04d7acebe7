#include "stats/SampleArena.h"

#include "stats/FreshMemory.h"

#include <sys/mman.h>

#include <cstdlib>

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

void TSampleArena::TFree::operator()(void *block) const
{
    std::free(block);
}

void TSampleArena::Expect(size_t count)
{
    // A small archive fits the usual blocks; a large one replaces what is
    // left of the current block.
    if (count <= BlockEntries || count <= FLeft)
        return;
    const size_t bytes = (count * sizeof(int32_t) + LargePage - 1) / LargePage * LargePage;
    void *block = std::aligned_alloc(LargePage, bytes);
    if (!block)
        return; // the usual blocks then, which report running out themselves
#ifdef MADV_HUGEPAGE
    // Where huge pages are only given on request; refused (no such pages),
    // the block is filled in small pages as before.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    // Its pages are mapped in when the load gets to them: the estimate
    // counts the records' fixed parts too, which never come here.
    FLargeBlocks.emplace_back(static_cast<int32_t *>(block));
    FFree = FLargeBlocks.back().get();
    FLeft = bytes / sizeof(int32_t);
}

} // namespace kelvora
