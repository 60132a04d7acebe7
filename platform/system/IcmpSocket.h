#pragma once
// The ICMP socket both echo facilities send through: the unprivileged
// datagram socket (allowed to the groups in the kernel setting
// net.ipv4.ping_group_range) or, when that is refused, a raw socket, which
// only a process that already has CAP_NET_RAW gets.

#include "OsError.h"

#include <cstdint>

namespace kelvora {

struct TIcmpSocket {
    int Socket = -1;
    bool Raw = false;
};

// The error's text says how to allow the socket.
TResult<TIcmpSocket> OpenIcmpSocket();

// Raw sockets see every ICMP packet of the host: each facility of the
// process takes an identifier of its own.
uint16_t NextRawIcmpId();

} // namespace kelvora
