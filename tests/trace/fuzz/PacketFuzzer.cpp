// Every reader of ICMP answers over the same bytes: none may read outside
// them, and what a raw packet is said to quote must lie inside it.

#include "platform/system/Icmp6Packet.h"
#include "platform/system/IcmpPacket.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvora;
    (void)ParseDatagramReply(data, size);
    (void)ParseErrorQueuePayload(data, size);
    if (const auto answer = ParseRawPacket(data, size)) {
        const size_t header = size_t(data[0] & 0x0F) * 4;
        if (size < header + 8)
            std::abort();
    }
    (void)InternetChecksum(data, size);
    (void)ParseDatagram6Reply(data, size);
    (void)ParseErrorQueue6Payload(data, size);
    // A report holds its own header, the quoted IPv6 header and the
    // request's ICMPv6 header at least.
    if (const auto answer = ParseRaw6Packet(data, size);
        answer && answer->Kind != TIcmpAnswerKind::EchoReply && size < 8 + 40 + 8)
        std::abort();
    return 0;
}
