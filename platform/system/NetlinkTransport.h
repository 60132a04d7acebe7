#pragma once
// The kernel's end of a netlink socket: a request goes out, datagrams come
// in. TNetlinkSocket speaks the protocol over it; the kernel's own socket
// is the only transport the program uses, and a test can put one in its
// place that answers as the kernel does at its rarest (a dump cut short, a
// stale answer, a stranger's datagram).

#include "platform/interfaces/OsError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvora {

struct TNetlinkDatagram {
    size_t Size = 0;
    uint32_t SenderPort = 0; // 0: the kernel
};

class INetlinkTransport {
public:
    virtual ~INetlinkTransport() = default;
    // A socket on `bus` that joins the announcement `groups`; gives its
    // port id. A socket that joins groups never makes Receive wait.
    virtual TResult<uint32_t> Open(int bus, const std::vector<unsigned> &groups) = 0;
    virtual void Close() = 0;
    // Errors carry the errno alone; the socket names the step.
    virtual TResult<> Send(const void *request, size_t size) = 0;
    // One datagram into `buffer`. A datagram larger than the buffer is
    // EMSGSIZE; nothing waiting on a socket that may not wait is EAGAIN.
    virtual TResult<TNetlinkDatagram> Receive(uint8_t *buffer, size_t size, bool wait) = 0;
};

// The kernel's own netlink socket.
std::unique_ptr<INetlinkTransport> KernelNetlinkTransport();

} // namespace kelvora
