#pragma once
// How a path monitor probes: the round interval, how long a probe may stay
// unanswered, how far it looks and how many rounds it runs.

#include "platform/interfaces/IpAddress.h"

#include <algorithm>

namespace kelvora {

struct TPathOptions {
    static constexpr int MinIntervalMs = 100;
    static constexpr int LastTtl = 255; // the time-to-live is one byte
    static constexpr int MaxTimeoutMs = 60000;
    // The IP packet of a request: its header and the ICMP header alone, up
    // to what one Ethernet frame carries unfragmented.
    static constexpr int MinPacketBytes = 28;
    static constexpr int MaxPacketBytes = 1500;
    static constexpr int DefaultPacketBytes = 64;
    static constexpr int HeaderBytes = 28;  // IPv4 without options, and ICMP's echo header
    static constexpr int HeaderBytes6 = 48; // IPv6 without extension headers, and ICMPv6's echo header

    int IntervalMs = 1000; // from the start of one round to the next
    int TimeoutMs = 0;     // a probe unanswered this long is lost; 0: the longer of a second and the interval
    int MaxHops = 30;      // the last time-to-live probed while the end is not known
    int Rounds = 0;        // 0: until stopped
    int PacketBytes = DefaultPacketBytes;        // each request's IP packet, headers and data
    TAddressFamily Family = TAddressFamily::Any; // of the target's address, when its name has both

    int EffectiveIntervalMs() const { return std::max(IntervalMs, MinIntervalMs); }
    int EffectiveTimeoutMs() const { return TimeoutMs > 0 ? TimeoutMs : std::max(1000, EffectiveIntervalMs()); }
    int EffectiveMaxHops() const { return std::clamp(MaxHops, 1, LastTtl); }
    int EffectivePacketBytes() const { return std::clamp(PacketBytes, MinPacketBytes, MaxPacketBytes); }
    // The IP packet a request is, headers and data: an IPv6 packet is never
    // below its headers, so the smallest request there has no data.
    int SentPacketBytes(bool v6 = false) const
    {
        return std::max(EffectivePacketBytes(), v6 ? HeaderBytes6 : HeaderBytes);
    }
    int DataBytes(bool v6 = false) const { return SentPacketBytes(v6) - (v6 ? HeaderBytes6 : HeaderBytes); }
};

} // namespace kelvora
