// Every reader of kernel netlink messages over the same bytes: none may read
// outside them, whatever lengths the bytes claim.

#include "NetlinkMessages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvora;
    (void)ParseLinkMessage(data, size);
    (void)ParseAddressMessage(data, size);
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
    (void)ScanAnnouncements(data, size, within);
    return 0;
}
