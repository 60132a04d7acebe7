#pragma once
// The ICMP socket both echo facilities send through: the unprivileged
// datagram socket (allowed to the groups in the kernel setting
// net.ipv4.ping_group_range) or, when that is refused, a raw socket, which
// only a process that already has CAP_NET_RAW gets.

#include "platform/system/Icmp6Packet.h"
#include "platform/system/IcmpPacket.h"
#include "platform/interfaces/IpAddress.h"
#include "platform/interfaces/OsError.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace kelvora {

// One entry of a datagram socket's error queue.
struct TIcmpErrorQueueEntry {
    // The router's report as an answer about the request it quotes: who sent
    // it, what kind and code, the request's identifier, sequence and
    // destination. Nothing for an entry that is no such report (a redirect,
    // an error of the host's own, a payload that quotes no echo request).
    std::optional<TIcmpAnswer> Report;
    std::chrono::steady_clock::time_point Received;
    // The kernel's note of when a request left (SO_TIMESTAMPING): the
    // request's number among those sent since the stamps were asked for,
    // and the time, on the steady clock. Nothing for any other entry.
    struct TSendStamp {
        uint32_t Key = 0;
        std::chrono::steady_clock::time_point At;
    };
    std::optional<TSendStamp> SendStamp;
};

// Whether a socket asks the kernel to note when each request leaves.
enum class TSendStamps { Off, On };

// An open ICMP socket with the event that wakes a wait on it before its
// time-out; closes both.
class TIcmpSocket {
public:
    TIcmpSocket(int socket, int wake, bool raw, bool sendStamps = false, bool v6 = false)
        : FSocket(socket)
        , FWake(wake)
        , FRaw(raw)
        , FSendStamps(sendStamps)
        , FV6(v6)
    {}
    TIcmpSocket(TIcmpSocket &&other) noexcept;
    TIcmpSocket &operator=(TIcmpSocket &&) = delete;
    ~TIcmpSocket();

    int Socket() const { return FSocket; }
    bool Raw() const { return FRaw; }
    // An ICMPv6 socket: IPv6 addresses, ICMPv6 messages without IP header.
    bool V6() const { return FV6; }
    // The kernel puts a stamp of each request's leaving on the error queue.
    bool SendStamps() const { return FSendStamps; }
    // Readable once Wake() has been called: polled beside the socket.
    int WakeEvent() const { return FWake; }
    // Safe from any thread, a stop request's callback included.
    void Wake() const;

    // The next entry of a datagram socket's error queue, read without
    // waiting; nothing once the queue is empty.
    std::optional<TIcmpErrorQueueEntry> ReadErrorQueueEntry() const;

    // Reads one packet without waiting, as recvfrom(); `received` is when
    // the kernel took it in, not when it is read.
    ssize_t Receive(uint8_t *buffer, size_t size, sockaddr_in &from,
                    std::chrono::steady_clock::time_point &received) const;
    // The same for either family, with the sender as an address.
    ssize_t Receive(uint8_t *buffer, size_t size, TIpAddress &from,
                    std::chrono::steady_clock::time_point &received) const;

private:
    int FSocket;
    int FWake;
    bool FRaw;
    bool FSendStamps;
    bool FV6;
};

// When a message read with recvmsg() arrived, by its kernel time stamp
// (SO_TIMESTAMPNS, on the system clock) on the steady clock: a thread that
// reads late, on a loaded machine or behind other answers, does not add its
// delay to the round-trip time. The time of reading when there is no stamp
// or it is not believable.
std::chrono::steady_clock::time_point ReceivedAt(const msghdr &message);

// A kernel stamp on the system clock as a time on the steady clock, given
// both clocks read now; nothing when the stamp lies ahead of now or more
// than a minute back (the clock was set in between).
std::optional<std::chrono::steady_clock::time_point>
SteadyFromSystemStamp(const timespec &stamp, std::chrono::steady_clock::time_point steadyNow,
                      std::chrono::system_clock::time_point systemNow);

// The error's text says how to allow the socket. Send stamps are asked for
// when wanted and are off, without failing, where the kernel has none.
TResult<TIcmpSocket> OpenIcmpSocket(TSendStamps sendStamps = TSendStamps::Off,
                                    TAddressFamily family = TAddressFamily::V4);

// Raw sockets see every ICMP packet of the host: each facility of the
// process takes an identifier of its own.
uint16_t NextRawIcmpId();

} // namespace kelvora
