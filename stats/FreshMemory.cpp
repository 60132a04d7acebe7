#include "stats/FreshMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kelvora {

void MapInForWriting(void *start, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    // A kernel before 5.14 refuses (EINVAL): the touch does it then.
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from,
                  MADV_POPULATE_WRITE); // NOLINT(performance-no-int-to-ptr): a page boundary
#else
    (void)start;
    (void)bytes;
#endif
}

} // namespace kelvora
