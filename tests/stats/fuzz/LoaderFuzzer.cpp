// Fuzz target for the database loader: any bytes load without reading past
// their end or allocating for counts they cannot hold, what was loaded saves
// to bytes that load back to the same records, and every loaded record, with
// whatever figures the file gave it, goes through a few polls of accounting
// and into the display texts without overflow or other undefined behaviour.

#include "lanmon/DisplayText.h"
#include "lanmon/LanMonBase.h"
#include "stats/StatisticStream.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class TFuzzClock final : public kelvora::IClock {
public:
    uint32_t Tick = 1;
    int32_t Day = 40863;
    uint32_t TickCount() const override { return Tick; }
    int32_t Today() const override { return Day; }
};

// Polls over every loaded record on its own day: counters from the record's
// own totals and from the edges of the kernel's unsigned range, a poll away,
// a poll at the same tick and a tick count that wraps. Each record is on an
// interface of its own and, every other record, on a second one that it
// shares with the next record.
void AccountEveryRecord(kelvora::TTraficStatisticManager &manager, TFuzzClock &clock)
{
    constexpr int64_t Top = std::numeric_limits<int64_t>::max();
    constexpr int64_t Bottom = std::numeric_limits<int64_t>::min();
    constexpr uint32_t Ticks[] = {1, 501, 501, 0xFFFFFF00u, 400, 900};
    // Only the loaded ones: the polls add records of their own.
    const int loaded = manager.Count();
    for (int i = 0; i < loaded; ++i) {
        const kelvora::TTraficStatistic record = *manager.Items(i);
        // Of two records with one address and day, the first is today's.
        const bool todays = manager.Find(record.IP, record.Date) == manager.Items(i);
        const int64_t in[] = {record.Received, Top, Top, record.Sent, Bottom, -1};
        const int64_t out[] = {record.Sent, Bottom, 0, Top, -1, record.Received};
        kelvora::TTraficAccounting accounting(manager, clock);
        clock.Day = record.Date;
        for (size_t poll = 0; poll < std::size(Ticks); ++poll) {
            clock.Tick = Ticks[poll];
            std::vector<kelvora::TLanMonConnectionInfo> listed;
            if (poll != 3) {
                kelvora::TLanMonConnectionInfo info;
                info.Address = record.IP;
                info.IfIndex = 1;
                info.InOctets = in[poll];
                info.OutOctets = out[poll];
                listed.push_back(info);
                if (i % 2 == 0) {
                    info.IfIndex = 2;
                    std::swap(info.InOctets, info.OutOctets);
                    if (i + 1 < loaded)
                        info.Address = manager.Items(i + 1)->IP;
                    listed.push_back(info);
                }
            }
            accounting.UpdateStatistics(listed);
        }
        const kelvora::TTraficStatistic *stepped = manager.Items(i);
        // Totals only grow, and stop at the top; so do the extremes.
        if (todays
            && (stepped->Received < record.Received || stepped->Sent < record.Sent
                || stepped->MaxSpeed < record.MaxSpeed || stepped->MinSpeed > record.MinSpeed))
            std::abort();
        (void)kelvora::DurationToStr(stepped->Duration);
        (void)kelvora::FormatSize(true, stepped->Received);
        (void)kelvora::FormatSize(true, stepped->Sent);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzClock clock;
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
    if (pieced.LoadFromStream(pieces) != whole || pieced.Count() != loaded.Count()
        || pieces.Position() != reader.Position())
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

    AccountEveryRecord(loaded, clock);
    return 0;
}
