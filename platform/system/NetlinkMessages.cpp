/*
 * Turns raw netlink bytes into plain structures, and splits received buffers into messages. The
 * message parsers first check the header and type through Body, then walk the attributes with
 * ForEachAttribute and copy values out with Load; ParseLinkStats64 instead takes a bare counter
 * block. The three Scan functions share ForEachMessage and differ in which messages they pass over
 * and when they stop. They hand on a pointer to a message's own header and its length, which is
 * the form the parsers take. No state is kept between calls, so anything that spans several
 * buffers is the caller's to track.
 */
#include "platform/system/NetlinkMessages.h"

#include "platform/interfaces/Ipv4Address.h"

#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kelvora {

namespace {

// Received bytes need not be aligned for the structures they hold: every
// read copies.
template <typename T> T Load(const uint8_t *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A view into the caller's buffer, not a copy: Data is valid only as long as those bytes are. Size
// counts the family header and its attributes, without the netlink header.
struct TBody {
    uint16_t Type = 0;
    const uint8_t *Data = nullptr;
    size_t Size = 0;
};

// The part of one message after its netlink header, when the header's own
// length fits the bytes and leaves room for a family header of `fixed` bytes.
std::optional<TBody> Body(const uint8_t *data, size_t size, size_t fixed)
{
    if (size < NLMSG_HDRLEN)
        return std::nullopt;
    const auto header = Load<nlmsghdr>(data);
    // With a 12-byte rtmsg, for example, nlmsg_len must be at least 16 + 12 = 28. This is what
    // lets callers load their family header from Data without a check of their own. Bytes beyond
    // nlmsg_len are ignored.
    if (header.nlmsg_len < NLMSG_HDRLEN + fixed || header.nlmsg_len > size)
        return std::nullopt;
    return TBody{header.nlmsg_type, data + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN};
}

// Calls `visit(type, payload, length)` for every attribute that lies wholly
// inside the bytes, and stops at the first that does not.
template <typename F> void ForEachAttribute(const uint8_t *data, size_t size, F visit)
{
    while (size >= NLA_HDRLEN) {
        const auto attr = Load<nlattr>(data);
        // A length below the attribute's own 4-byte header would make the payload length wrap
        // around, and a length of 0 would never advance the walk.
        if (attr.nla_len < NLA_HDRLEN || attr.nla_len > size)
            return;
        // The top bits of nla_type are flags (nested, network byte order), so they are masked off
        // before the type is compared with a constant.
        visit(uint16_t(attr.nla_type & NLA_TYPE_MASK), data + NLA_HDRLEN, size_t(attr.nla_len - NLA_HDRLEN));
        // nla_len leaves out the padding: a length of 5 means a step of 8. The last attribute may
        // come without its padding, so a step past the end finishes the walk before `size -= step`
        // could wrap.
        const size_t step = NLA_ALIGN(attr.nla_len);
        if (step >= size)
            return;
        data += step;
        size -= step;
    }
}

// The attributes after a family header of `fixed` bytes.
template <typename F> void ForEachAttribute(const TBody &body, size_t fixed, F visit)
{
    const size_t start = NLMSG_ALIGN(fixed);
    // Also keeps the subtraction from wrapping when the message holds nothing but its family
    // header.
    if (body.Size > start)
        ForEachAttribute(body.Data + start, body.Size - start, visit);
}

// Takes the first four bytes in the order they lie in memory and ignores longer payloads'
// remaining bytes. Too short a payload gives nothing, so the parsers keep the field's earlier
// value.
std::optional<uint32_t> U32(const uint8_t *payload, size_t length)
{
    if (length < sizeof(uint32_t))
        return std::nullopt;
    return Load<uint32_t>(payload);
}

} // namespace

std::optional<TLinkMessage> ParseLinkMessage(const uint8_t *data, size_t size)
{
    const auto body = Body(data, size, sizeof(ifinfomsg));
    if (!body || (body->Type != RTM_NEWLINK && body->Type != RTM_DELLINK))
        return std::nullopt;
    const auto info = Load<ifinfomsg>(body->Data);
    // The kernel's index is signed; refusing zero and negative values here makes the cast to
    // unsigned below exact.
    if (info.ifi_family != AF_UNSPEC || info.ifi_index <= 0)
        return std::nullopt;
    TLinkMessage link;
    link.Removed = body->Type == RTM_DELLINK;
    link.Index = static_cast<uint32_t>(info.ifi_index);
    link.HardwareType = info.ifi_type;
    link.Flags = info.ifi_flags;
    // The attribute walk cannot be stopped from inside the visitor, so a wireless event is only
    // noted there and the whole message dropped afterwards.
    bool wirelessEvent = false;
    ForEachAttribute(*body, sizeof(ifinfomsg), [&](uint16_t type, const uint8_t *payload, size_t length) {
        switch (type) {
        case IFLA_IFNAME: {
            const auto *text = reinterpret_cast<const char *>(payload);
            // The payload may or may not include a terminating NUL; strnlen ends the name at the
            // first NUL or at the payload's end, whichever comes first.
            link.Name = std::string(text, strnlen(text, length));
            break;
        }
        case IFLA_MTU:
            if (const auto mtu = U32(payload, length))
                link.Mtu = *mtu;
            break;
        case IFLA_ADDRESS:
            // Hardware addresses longer than the 8-byte field (InfiniBand's
            // 20) are cut to it; their text then shows the first 8 bytes.
            link.AddressLength = static_cast<uint32_t>(std::min(length, sizeof link.Address));
            std::memcpy(link.Address, payload, *link.AddressLength);
            break;
        case IFLA_OPERSTATE:
            if (length >= 1)
                link.OperState = payload[0];
            break;
        case IFLA_WIRELESS:
            wirelessEvent = true;
            break;
        case IFLA_LINKINFO:
            // Set before the nested walk, so link information without a kind gives an empty
            // string, while a message without IFLA_LINKINFO leaves Kind unset, meaning "as
            // before".
            link.Kind = std::string();
            ForEachAttribute(payload, length, [&](uint16_t inner, const uint8_t *text, size_t size) {
                if (inner == IFLA_INFO_KIND)
                    link.Kind = std::string(reinterpret_cast<const char *>(text),
                                            strnlen(reinterpret_cast<const char *>(text), size));
            });
            break;
        default:
            break;
        }
    });
    if (wirelessEvent)
        return std::nullopt;
    return link;
}

std::optional<TRouteMessage> ParseRouteMessage(const uint8_t *data, size_t size)
{
    const auto body = Body(data, size, sizeof(rtmsg));
    if (!body || (body->Type != RTM_NEWROUTE && body->Type != RTM_DELROUTE))
        return std::nullopt;
    const auto info = Load<rtmsg>(body->Data);
    if (info.rtm_family != AF_INET || info.rtm_dst_len > 32)
        return std::nullopt;
    TRouteMessage route;
    route.Removed = body->Type == RTM_DELROUTE;
    // The header has only 8 bits for the table, so numbers above 255 need RTA_TABLE, which
    // overwrites this value during the walk below.
    route.Table = info.rtm_table;
    route.PrefixLength = info.rtm_dst_len;
    route.Tos = info.rtm_tos;
    route.Type = info.rtm_type;
    ForEachAttribute(*body, sizeof(rtmsg), [&](uint16_t type, const uint8_t *payload, size_t length) {
        switch (type) {
        case RTA_TABLE:
            if (const auto table = U32(payload, length))
                route.Table = *table;
            break;
        case RTA_DST:
            // A default route normally has no RTA_DST; Destination then stays 0, beside a prefix
            // length of 0.
            if (const auto destination = U32(payload, length))
                route.Destination = *destination;
            break;
        case RTA_PRIORITY:
            if (const auto priority = U32(payload, length))
                route.Priority = *priority;
            break;
        case RTA_OIF:
            if (const auto link = U32(payload, length))
                route.Links.push_back(*link);
            break;
        case RTA_MULTIPATH:
            // rtnexthop blocks, each followed by its own attributes.
            for (size_t at = 0; at + sizeof(rtnexthop) <= length;) {
                const auto hop = Load<rtnexthop>(payload + at);
                // A length under 8 could leave `at` where it is and loop forever. The break leaves
                // only this loop, so the hops gathered so far are kept.
                if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > length - at)
                    break;
                if (hop.rtnh_ifindex > 0)
                    route.Links.push_back(static_cast<uint32_t>(hop.rtnh_ifindex));
                // rtnh_len covers the hop's own attributes, so a hop of 8 bytes with an 8-byte
                // attribute advances by 16 and the attribute is skipped unread. Rounding up may
                // carry `at` past `length`; the loop condition catches that before `length - at`
                // is computed again.
                at += RTNH_ALIGN(hop.rtnh_len);
            }
            break;
        default:
            break;
        }
    });
    return route;
}

std::optional<TAddressMessage> ParseAddressMessage(const uint8_t *data, size_t size)
{
    const auto body = Body(data, size, sizeof(ifaddrmsg));
    if (!body || (body->Type != RTM_NEWADDR && body->Type != RTM_DELADDR))
        return std::nullopt;
    const auto info = Load<ifaddrmsg>(body->Data);
    if (info.ifa_family != AF_INET)
        return std::nullopt;
    const uint8_t *local = nullptr;
    const uint8_t *address = nullptr;
    ForEachAttribute(*body, sizeof(ifaddrmsg), [&](uint16_t type, const uint8_t *payload, size_t length) {
        // Guarantees four octets behind whichever pointer is kept, since the address is read only
        // after the walk.
        if (length < 4)
            return;
        if (type == IFA_LOCAL)
            local = payload;
        else if (type == IFA_ADDRESS)
            address = payload;
    });
    // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    const uint8_t *ours = local ? local : address;
    if (!ours)
        return std::nullopt;
    TAddressMessage result;
    result.Removed = body->Type == RTM_DELADDR;
    result.Index = info.ifa_index;
    result.Address = Ipv4FromOctets(ours);
    result.PrefixLength = info.ifa_prefixlen;
    return result;
}

std::optional<TLinkCounters> ParseLinkStats64(const uint8_t *data, size_t size)
{
    if (size < LinkStats64MinSize)
        return std::nullopt;
    // Attribute payloads are aligned to 4 bytes only, so these 8-byte counters are copied out by
    // offset instead of through a cast pointer.
    const auto field = [data](size_t offset) { return Load<uint64_t>(data + offset); };
    TLinkCounters counters;
    counters.RxPackets = field(offsetof(rtnl_link_stats64, rx_packets));
    counters.TxPackets = field(offsetof(rtnl_link_stats64, tx_packets));
    counters.RxBytes = field(offsetof(rtnl_link_stats64, rx_bytes));
    counters.TxBytes = field(offsetof(rtnl_link_stats64, tx_bytes));
    counters.RxErrors = field(offsetof(rtnl_link_stats64, rx_errors));
    counters.TxErrors = field(offsetof(rtnl_link_stats64, tx_errors));
    counters.Multicast = field(offsetof(rtnl_link_stats64, multicast));
    // multicast lies furthest into the block of the fields read above, ending at byte 72, so this
    // one check covers them all. A counter added from further in needs the check moved to it.
    static_assert(offsetof(rtnl_link_stats64, multicast) + sizeof(uint64_t) <= LinkStats64MinSize);
    return counters;
}

bool ParseStatsMessage(const uint8_t *data, size_t size, TStatsMessage &stats)
{
    const auto body = Body(data, size, sizeof(if_stats_msg));
    if (!body || body->Type != RTM_NEWSTATS)
        return false;
    const uint8_t *block = nullptr;
    ForEachAttribute(*body, sizeof(if_stats_msg), [&](uint16_t type, const uint8_t *payload, size_t length) {
        if (type == IFLA_STATS_LINK_64 && length >= LinkStats64MinSize)
            block = payload;
    });
    // Every failure returns before the first write to `stats`, which keeps the promise that it
    // stays as it was.
    if (!block)
        return false;
    stats.Index = Load<if_stats_msg>(body->Data).ifindex;
    // The result can be dereferenced unchecked: ParseLinkStats64 gives nothing only for a size
    // below the minimum, and exactly the minimum is passed. A 200-byte block is thus read as its
    // first 192 bytes.
    stats.Counters = *ParseLinkStats64(block, LinkStats64MinSize);
    return true;
}

std::optional<TStatsMessage> ParseStatsMessage(const uint8_t *data, size_t size)
{
    TStatsMessage stats;
    if (!ParseStatsMessage(data, size, stats))
        return std::nullopt;
    return stats;
}

std::optional<TLinkModesMessage> ParseLinkModesMessage(const uint8_t *data, size_t size)
{
    const auto body = Body(data, size, GENL_HDRLEN);
    // Only the command is compared. The ethtool family's message type is assigned at run time, so
    // the caller has to know that the message answers an ethtool request.
    if (!body || Load<genlmsghdr>(body->Data).cmd != ETHTOOL_MSG_LINKMODES_GET_REPLY)
        return std::nullopt;
    std::optional<uint32_t> index;
    uint64_t speed = 0;
    ForEachAttribute(*body, GENL_HDRLEN, [&](uint16_t type, const uint8_t *payload, size_t length) {
        if (type == ETHTOOL_A_LINKMODES_HEADER) {
            ForEachAttribute(payload, length, [&](uint16_t inner, const uint8_t *value, size_t valueLength) {
                if (inner == ETHTOOL_A_HEADER_DEV_INDEX)
                    index = U32(value, valueLength);
            });
        } else if (type == ETHTOOL_A_LINKMODES_SPEED) {
            // SPEED_UNKNOWN is all ones: the driver does not know.
            if (const auto mbps = U32(payload, length); mbps && *mbps != 0xFFFFFFFFu)
                speed = uint64_t(*mbps) * 1000000u;
        }
    });
    // Without an index the speed belongs to no known link, so nothing is returned; a missing speed
    // alone still gives a message, with 0.
    if (!index)
        return std::nullopt;
    return TLinkModesMessage{*index, speed};
}

std::optional<uint16_t> ParseFamilyId(const uint8_t *data, size_t size)
{
    const auto body = Body(data, size, GENL_HDRLEN);
    if (!body || body->Type != GENL_ID_CTRL)
        return std::nullopt;
    std::optional<uint16_t> id;
    ForEachAttribute(*body, GENL_HDRLEN, [&](uint16_t type, const uint8_t *payload, size_t length) {
        if (type == CTRL_ATTR_FAMILY_ID && length >= sizeof(uint16_t))
            id = Load<uint16_t>(payload);
    });
    return id;
}

namespace {

// Calls `visit(header, message)` for every whole message in the buffer;
// false when the bytes end in something that is not one.
template <typename F> bool ForEachMessage(const uint8_t *data, size_t size, F visit)
{
    size_t offset = 0;
    while (offset < size) {
        const size_t left = size - offset;
        if (left < NLMSG_HDRLEN)
            return false;
        const auto header = Load<nlmsghdr>(data + offset);
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > left)
            return false;
        // A visitor that returns false ends the walk early, and that counts as success: whatever
        // follows in the buffer is not examined.
        if (!visit(header, data + offset))
            return true;
        // The last message may lack its padding: 18 bytes left and a length of 18 would step 20,
        // so the step is cut to 18 and the offset lands on the end.
        offset += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), left);
    }
    return true;
}

// The errno of an NLMSG_ERROR or NLMSG_DONE message: both carry the
// kernel's negative error number (0 for success) after the header.
int ErrorOf(const nlmsghdr &header, const uint8_t *message)
{
    // An NLMSG_DONE too short to hold a number is taken as success, but an NLMSG_ERROR without one
    // as a bad message.
    if (header.nlmsg_len < NLMSG_HDRLEN + sizeof(int))
        return header.nlmsg_type == NLMSG_DONE ? 0 : EBADMSG;
    const int code = Load<int>(message + NLMSG_HDRLEN);
    if (code == INT_MIN)
        return EPROTO; // no errno, and not to be negated
    return code < 0 ? -code : 0;
}

} // namespace

TReplyScan ScanReplies(const uint8_t *data, size_t size, uint32_t sequence, uint32_t portId,
                       const TMessageHandler &onMessage)
{
    TReplyScan scan;
    const bool whole = ForEachMessage(data, size, [&](const nlmsghdr &header, const uint8_t *message) {
        if (header.nlmsg_seq != sequence || header.nlmsg_pid != portId)
            return true;
        // Read before the switch so that the mark also counts on the closing NLMSG_DONE. It covers
        // this buffer only; TNetlinkSocket::Exchange gathers it over the whole dump.
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            scan.Interrupted = true;
        switch (header.nlmsg_type) {
        case NLMSG_NOOP:
        case NLMSG_OVERRUN:
            return true;
        case NLMSG_DONE:
        // An NLMSG_ERROR with code 0 is an acknowledgement and ends the reply with Error 0. Data
        // messages never set Finished, so a request whose reply ends in neither type would keep
        // Exchange waiting for more.
        case NLMSG_ERROR:
            scan.Finished = true;
            scan.Error = ErrorOf(header, message);
            return false;
        default:
            onMessage(header.nlmsg_type, message, header.nlmsg_len);
            return true;
        }
    });
    // Messages ahead of the broken part have already reached `onMessage`, so a handler may hold
    // partial results when this is set.
    if (!whole)
        scan.Malformed = true;
    return scan;
}

bool ScanAnswers(const uint8_t *data, size_t size, uint32_t first, uint32_t count, uint32_t portId,
                 const TAnswerHandler &onAnswer)
{
    return ForEachMessage(data, size, [&](const nlmsghdr &header, const uint8_t *message) {
        // Unsigned: a batch may number its requests across the wrap to 0.
        const uint32_t request = header.nlmsg_seq - first;
        if (request >= count || header.nlmsg_pid != portId)
            return true;
        switch (header.nlmsg_type) {
        case NLMSG_NOOP:
        case NLMSG_OVERRUN:
        case NLMSG_DONE:
            return true;
        case NLMSG_ERROR:
            // Unlike in ScanReplies, an error does not end the walk, because it concerns one
            // request and answers to others may follow. An acknowledgement arrives here too, with
            // error 0. Repeated answers are not filtered here; ExchangeEach does that.
            onAnswer(request, header.nlmsg_type, message, header.nlmsg_len, ErrorOf(header, message));
            return true;
        default:
            onAnswer(request, header.nlmsg_type, message, header.nlmsg_len, 0);
            return true;
        }
    });
}

bool ScanAnnouncements(const uint8_t *data, size_t size, const TMessageHandler &onMessage)
{
    return ForEachMessage(data, size, [&](const nlmsghdr &header, const uint8_t *message) {
        // Types below NLMSG_MIN_TYPE are netlink's own control messages, such as NLMSG_ERROR and
        // NLMSG_DONE, and announce nothing.
        if (header.nlmsg_type >= NLMSG_MIN_TYPE)
            onMessage(header.nlmsg_type, message, header.nlmsg_len);
        return true;
    });
}

} // namespace kelvora
