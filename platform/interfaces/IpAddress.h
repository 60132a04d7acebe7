#pragma once
// An address of either family, for what probes the path: an IPv4 address
// in the program's usual form (Ipv4Address.h) or the 16 octets of an IPv6
// one. A bare 32-bit value converts to it as IPv4.

#include "platform/interfaces/Ipv4Address.h"

#include <array>
#include <compare>
#include <cstdint>
#include <netinet/in.h>

namespace kelvora {

enum class TAddressFamily { Any, V4, V6 };

class TIpAddress {
public:
    TIpAddress() = default;
    TIpAddress(uint32_t ipv4)
        : FV4(ipv4)
    {} // NOLINT: IPv4 is the program's usual address
    static TIpAddress FromV6(const uint8_t *octets)
    {
        TIpAddress a;
        a.FV6 = true;
        for (int i = 0; i < 16; ++i)
            a.FOctets[size_t(i)] = octets[i];
        return a;
    }
    static TIpAddress FromSocketAddress(const sockaddr_in6 &in) { return FromV6(in.sin6_addr.s6_addr); }

    bool IsV6() const { return FV6; }
    // The IPv4 address; 0 for IPv6.
    uint32_t V4() const { return FV6 ? 0 : FV4; }
    const std::array<uint8_t, 16> &V6Octets() const { return FOctets; }
    // 0.0.0.0 or ::, the "no address" of both families.
    bool IsUnset() const
    {
        if (!FV6)
            return FV4 == 0;
        for (const uint8_t o : FOctets)
            if (o != 0)
                return false;
        return true;
    }
    TAddressFamily Family() const { return FV6 ? TAddressFamily::V6 : TAddressFamily::V4; }

    sockaddr_in6 V6SocketAddress() const
    {
        sockaddr_in6 in{};
        in.sin6_family = AF_INET6;
        for (int i = 0; i < 16; ++i)
            in.sin6_addr.s6_addr[i] = FOctets[size_t(i)];
        return in;
    }

    bool operator==(const TIpAddress &) const = default;
    // IPv4 before IPv6; IPv4 in dotted order, IPv6 in the order of its octets.
    std::strong_ordering operator<=>(const TIpAddress &other) const
    {
        if (FV6 != other.FV6)
            return FV6 <=> other.FV6;
        if (!FV6)
            return Ipv4DottedValue(FV4) <=> Ipv4DottedValue(other.FV4);
        return FOctets <=> other.FOctets;
    }

private:
    bool FV6 = false;
    uint32_t FV4 = 0;
    std::array<uint8_t, 16> FOctets{};
};

} // namespace kelvora
