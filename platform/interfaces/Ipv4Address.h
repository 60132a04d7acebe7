#pragma once
// IPv4 addresses as the program keeps them: a 32-bit value with the first
// octet in the lowest byte, the form of the interface tables and the
// database file. These are the only conversions to and from the system's
// forms, and the one dotted ordering.

#include <cstdint>
#include <netinet/in.h>

namespace kelvora {

// Four octets in network order (a packet's address field, a socket address).
inline uint32_t Ipv4FromOctets(const uint8_t *octets)
{
    return uint32_t(octets[0]) | uint32_t(octets[1]) << 8 | uint32_t(octets[2]) << 16 | uint32_t(octets[3]) << 24;
}

inline void Ipv4ToOctets(uint32_t address, uint8_t *octets)
{
    for (int i = 0; i < 4; ++i)
        octets[i] = uint8_t(address >> (8 * i));
}

inline uint32_t Ipv4FromSocketAddress(const sockaddr_in &in)
{
    return Ipv4FromOctets(reinterpret_cast<const uint8_t *>(&in.sin_addr.s_addr));
}

inline sockaddr_in Ipv4SocketAddress(uint32_t address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    Ipv4ToOctets(address, reinterpret_cast<uint8_t *>(&in.sin_addr.s_addr));
    return in;
}

// The address as a number in dotted order: 10.0.0.2 below 192.168.0.1.
inline uint32_t Ipv4DottedValue(uint32_t address)
{
    return (address & 0xFFu) << 24 | (address & 0xFF00u) << 8 | (address >> 8 & 0xFF00u) | address >> 24;
}

inline bool Ipv4DottedLess(uint32_t a, uint32_t b)
{
    return Ipv4DottedValue(a) < Ipv4DottedValue(b);
}

} // namespace kelvora
