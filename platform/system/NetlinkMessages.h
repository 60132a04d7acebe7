#pragma once
// The kernel's netlink messages about links, addresses, counters and link
// speeds, read from plain bytes. Nothing here touches a socket, so a test
// can hand in recorded messages and a fuzzer any bytes at all: every reader
// takes the bytes of one message as received (header included) and checks
// every length before it reads, without assuming any alignment.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// A link as RTM_NEWLINK or RTM_DELLINK describes it. Announcements may leave
// attributes out, so those that can be missing are optional: a missing one
// means "as before", not "none".
struct TLinkMessage {
    bool Removed = false; // RTM_DELLINK
    uint32_t Index = 0;
    uint16_t HardwareType = 0;        // ARPHRD_*
    uint32_t Flags = 0;               // IFF_*
    std::optional<uint8_t> OperState; // IF_OPER_*
    std::optional<std::string> Name;
    std::optional<uint32_t> Mtu;
    std::optional<uint32_t> AddressLength; // cut to the 8 bytes of Address
    uint8_t Address[8] = {};
    // IFLA_INFO_KIND of IFLA_LINKINFO: "bridge", "veth", "tun", "wireguard"...;
    // physical devices have none. Sent in every full description of a link.
    std::optional<std::string> Kind;
};

// Only links of the plain family: bridge-port messages share the message
// types but say nothing about the link itself, and wireless events carry no
// state at all; both give nothing.
std::optional<TLinkMessage> ParseLinkMessage(const uint8_t *data, size_t size);

// An IPv4 address as RTM_NEWADDR or RTM_DELADDR describes it; other
// families give nothing.
struct TAddressMessage {
    bool Removed = false; // RTM_DELADDR
    uint32_t Index = 0;
    uint32_t Address = 0; // first octet in the lowest byte
    uint8_t PrefixLength = 0;
};

std::optional<TAddressMessage> ParseAddressMessage(const uint8_t *data, size_t size);

// An IPv4 route as RTM_NEWROUTE or RTM_DELROUTE describes it: the kernel's
// key of a route (table, destination, prefix, type of service, priority)
// and the links it leaves by, one or, for a multipath route, several.
// Other families give nothing.
struct TRouteMessage {
    bool Removed = false;     // RTM_DELROUTE
    uint32_t Table = 0;       // RTA_TABLE, or the header's 8-bit number
    uint32_t Destination = 0; // first octet in the lowest byte
    uint8_t PrefixLength = 0;
    uint8_t Tos = 0;
    uint8_t Type = 0; // RTN_*
    uint32_t Priority = 0;
    std::vector<uint32_t> Links; // RTA_OIF, or the next hops' links
};

std::optional<TRouteMessage> ParseRouteMessage(const uint8_t *data, size_t size);

// The link counters the monitor uses, out of the kernel's 64-bit block.
struct TLinkCounters {
    uint64_t RxPackets = 0;
    uint64_t TxPackets = 0;
    uint64_t RxBytes = 0;
    uint64_t TxBytes = 0;
    uint64_t RxErrors = 0;
    uint64_t TxErrors = 0;
    uint64_t Multicast = 0;
};

// The block of IFLA_STATS64 or IFLA_STATS_LINK_64. Kernels before 5.19 send
// 192 bytes, later ones 200 and perhaps more one day; the counters read here
// lie in the first 192, so any block of at least that size is read.
std::optional<TLinkCounters> ParseLinkStats64(const uint8_t *data, size_t size);

constexpr size_t LinkStats64MinSize = 192;

// One link's counters out of an RTM_NEWSTATS message.
struct TStatsMessage {
    uint32_t Index = 0;
    TLinkCounters Counters;
};

std::optional<TStatsMessage> ParseStatsMessage(const uint8_t *data, size_t size);
// The same, read straight into `stats`: a poll reads one such message per
// link, a thousand on a container host. False, and `stats` as it was, when
// the message gives no counters.
bool ParseStatsMessage(const uint8_t *data, size_t size, TStatsMessage &stats);

// One link's speed out of an ethtool LINKMODES reply; 0 when the driver
// does not know it.
struct TLinkModesMessage {
    uint32_t Index = 0;
    uint64_t Speed = 0; // bits per second
};

std::optional<TLinkModesMessage> ParseLinkModesMessage(const uint8_t *data, size_t size);

// The family number out of a generic-netlink CTRL_CMD_GETFAMILY reply.
std::optional<uint16_t> ParseFamilyId(const uint8_t *data, size_t size);

// What one received buffer said about the request it answers.
struct TReplyScan {
    bool Finished = false;    // the last message of the reply was in it
    int Error = 0;            // the kernel's errno for the request
    bool Malformed = false;   // the bytes end in something that is no message
    bool Interrupted = false; // the kernel marked the dump inconsistent: its tables changed meanwhile
};

// Walks one received buffer of replies to the request numbered `sequence`
// from the socket `portId`, and hands every message that carries data to
// `onMessage` with its type. Messages of other requests, left over from
// an earlier exchange, are passed over.
using TMessageHandler = std::function<void(uint16_t type, const uint8_t *message, size_t size)>;
TReplyScan ScanReplies(const uint8_t *data, size_t size, uint32_t sequence, uint32_t portId,
                       const TMessageHandler &onMessage);

// Walks one received buffer of answers to a batch of `count` requests sent
// together and numbered from `first` on, each answered by one message: its
// data, or an NLMSG_ERROR with the kernel's errno for that request alone.
// Hands each answer to `onAnswer` with the request's place in the batch;
// false when the bytes end in something that is no message.
using TAnswerHandler =
    std::function<void(uint32_t request, uint16_t type, const uint8_t *message, size_t size, int error)>;
bool ScanAnswers(const uint8_t *data, size_t size, uint32_t first, uint32_t count, uint32_t portId,
                 const TAnswerHandler &onAnswer);

// Walks one received buffer of announcements. They carry the number and
// port of whatever request caused them, so none is passed over; false when
// the bytes end in something that is no message.
bool ScanAnnouncements(const uint8_t *data, size_t size, const TMessageHandler &onMessage);

} // namespace kelvora
