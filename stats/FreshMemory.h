#pragma once
// Memory a load is about to fill, asked of the kernel at once. Fresh memory
// comes page by page on its first touch, and on a virtual machine each of
// those faults costs more than filling the page: a load of years of records
// into a new process spent most of its time in them. One request for a
// whole block maps its pages in one go.

#include <cstddef>

namespace kelvora {

// Maps in the whole pages within bytes at start for writing, if they are
// not yet; without effect where the kernel cannot (the pages then come on
// their first touch as before).
void MapInForWriting(void *start, size_t bytes);

} // namespace kelvora
