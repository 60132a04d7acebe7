// Every reader of kernel netlink messages over the same bytes: none may read
// outside them, whatever lengths the bytes claim. The counter table reads
// every message of the buffer as a poll's dump does, and must agree with the
// plain reader on what each one gives.

#include "platform/system/LinkCounterTable.h"
#include "platform/system/NetlinkMessages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvora;
    (void)ParseLinkMessage(data, size);
    (void)ParseAddressMessage(data, size);
    (void)ParseRouteMessage(data, size);
    (void)ParseStatsMessage(data, size);
    (void)ParseLinkModesMessage(data, size);
    (void)ParseFamilyId(data, size);
    (void)ParseLinkStats64(data, size);
    const auto within = [data, size](uint16_t, const uint8_t *message, size_t length) {
        if (message < data || message + length > data + size)
            std::abort();
        (void)ParseLinkMessage(message, length);
    };
    (void)ScanReplies(data, size, 1, 0, within);
    // A batch of eight requests, numbered across the wrap to 0.
    (void)ScanAnswers(data, size, 0xfffffffc, 8, 0,
                      [&](uint32_t request, uint16_t type, const uint8_t *message, size_t length, int) {
                          if (request >= 8)
                              std::abort();
                          within(type, message, length);
                      });
    TLinkCounterTable table;
    table.BeginDump();
    const auto store = [&](uint16_t, const uint8_t *message, size_t length) {
        const auto parsed = ParseStatsMessage(message, length);
        const TLinkCounterTable::TStored stored = table.Store(message, length);
        if (stored.Index != (parsed && parsed->Index != 0 ? parsed->Index : 0))
            std::abort();
        const TLinkCounters *kept = stored.Index ? table.Find(stored.Index) : nullptr;
        if (stored.Index && (!kept || kept->RxBytes != parsed->Counters.RxBytes))
            std::abort();
    };
    (void)ScanAnnouncements(data, size, store);
    (void)ScanAnnouncements(data, size, within);
    return 0;
}
