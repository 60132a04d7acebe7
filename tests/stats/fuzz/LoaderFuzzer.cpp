// Fuzz target for the database loader: any bytes load without reading past
// their end or allocating for counts they cannot hold, and what was loaded
// saves to bytes that load back to the same records.

#include "StatisticStream.h"
#include "TraficStatisticManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class TStillClock final : public kelvora::IClock {
public:
    uint32_t TickCount() const override { return 1; }
    int32_t Today() const override { return 40863; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TStillClock clock;
    kelvora::TTraficStatisticManager loaded(clock);
    kelvora::TStatisticReader reader(reinterpret_cast<const char *>(data), size);
    const bool whole = loaded.LoadFromStream(reader);
    if (reader.Position() > size)
        std::abort();

    // The same bytes handed over in small pieces, as a file is read, load the
    // same records; the first byte picks the piece size.
    kelvora::TTraficStatisticManager pieced(clock);
    size_t offset = 0;
    kelvora::TStatisticReader pieces(
        [&](char *to, size_t room) -> ssize_t {
            const size_t n = std::min({room, size - offset, size_t(size ? data[0] % 7 + 1 : 1)});
            std::memcpy(to, data + offset, n);
            offset += n;
            return ssize_t(n);
        },
        size ? data[0] % 13 + 1 : 1);
    if (pieced.LoadFromStream(pieces) != whole || pieced.Count() != loaded.Count() || pieces.Position() != reader.Position())
        std::abort();

    std::string saved;
    loaded.SaveToStream(saved);
    kelvora::TTraficStatisticManager again(clock);
    kelvora::TStatisticReader savedReader(saved.data(), saved.size());
    if (!again.LoadFromStream(savedReader) || savedReader.Remaining() != 0 || again.Count() != loaded.Count())
        std::abort();
    std::string savedAgain;
    again.SaveToStream(savedAgain);
    if (savedAgain != saved)
        std::abort();
    return 0;
}
