#pragma once
// One netlink socket: opened when first needed, and closed after any fault,
// so that the next use starts clean instead of meeting the rest of an
// answer it no longer waits for.

#include "platform/system/NetlinkMessages.h"
#include "platform/system/NetlinkTransport.h"
#include "platform/interfaces/OsError.h"

#include <cstdint>
#include <memory>
#include <vector>

struct nlmsghdr;

namespace kelvora {

class TNetlinkSocket {
public:
    // `groups`: the announcement groups to join (RTNLGRP_*), none for a
    // socket that only asks.
    explicit TNetlinkSocket(int bus, std::vector<unsigned> groups = {},
                            std::unique_ptr<INetlinkTransport> transport = KernelNetlinkTransport());
    ~TNetlinkSocket();
    TNetlinkSocket(const TNetlinkSocket &) = delete;
    TNetlinkSocket &operator=(const TNetlinkSocket &) = delete;

    TResult<> Open();
    bool IsOpen() const { return FOpen; }
    void Close();

    // Sends `request` (its sequence number already set) and hands every
    // message of the answer to `onMessage`, reading to the answer's end. A
    // dump the kernel marks inconsistent is read to its end as well and
    // then reported as EINTR; the socket stays open for the next request.
    // Any other fault closes the socket.
    TResult<> Exchange(nlmsghdr *request, const char *what, const TMessageHandler &onMessage);

    // Sends `count` requests at once, laid one after the other in
    // `requests` and numbered from `first` on, each of which the kernel
    // answers with one message, and hands every answer to `onAnswer`,
    // reading until each request has one. A request the kernel refuses is
    // the handler's to judge, by the errno it is handed; only faults of the
    // socket fail the exchange, and close it.
    TResult<> ExchangeEach(const void *requests, size_t size, uint32_t first, uint32_t count, const char *what,
                           const TAnswerHandler &onAnswer);

    // Hands every announcement already queued to `onMessage` without
    // waiting. ENOBUFS means some were lost; the socket stays open, and the
    // queue behind the loss is read on the next call.
    TResult<> ReadAnnouncements(const TMessageHandler &onMessage);

    uint32_t NextSequence() { return ++FSequence; }
    // The first of `count` consecutive sequence numbers.
    uint32_t NextSequences(uint32_t count)
    {
        const uint32_t first = FSequence + 1;
        FSequence += count;
        return first;
    }

private:
    // One datagram from the kernel; announcements and answers from other
    // sockets are not taken.
    TResult<size_t> Receive(bool wait);

    int FBus;
    std::vector<unsigned> FGroups;
    std::unique_ptr<INetlinkTransport> FTransport;
    bool FOpen = false;
    uint32_t FPortId = 0;
    uint32_t FSequence = 0;
    std::vector<uint8_t> FBuffer;
    std::vector<bool> FAnswered; // by place in the batch ExchangeEach reads
};

} // namespace kelvora
