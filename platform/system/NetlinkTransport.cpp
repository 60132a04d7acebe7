#include "platform/system/NetlinkTransport.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace kelvora {

namespace {

// Announcements queue up while the program does other things; a queue of
// this size holds a few thousand of them before the kernel drops any.
constexpr int AnnouncementQueueBytes = 1 << 20;

// A request socket gives up waiting after this long: the kernel always
// answers, but a poll on the main thread must not hang if it ever does not.
constexpr timeval AnswerTimeout{2, 0};

class TKernelNetlinkTransport final : public INetlinkTransport {
public:
    ~TKernelNetlinkTransport() override { Close(); }

    TResult<uint32_t> Open(int bus, const std::vector<unsigned> &groups) override
    {
        Close();
        const bool listens = !groups.empty();
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (listens ? SOCK_NONBLOCK : 0), bus);
        if (fd < 0)
            return TOsError::FromErrno(errno, "Cannot open a netlink socket");
        const auto fail = [fd](const char *step) {
            const int err = errno;
            ::close(fd);
            return TOsError::FromErrno(err, step);
        };
        sockaddr_nl self{};
        self.nl_family = AF_NETLINK;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) < 0)
            return fail("Cannot bind a netlink socket");
        socklen_t length = sizeof self;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length) < 0)
            return fail("Cannot read a netlink socket's address");
        for (const unsigned group : groups)
            if (::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0)
                return fail("Cannot listen to the kernel's announcements");
        if (listens) {
            // A smaller queue than asked for only means more reloads of the tables.
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &AnnouncementQueueBytes, sizeof AnnouncementQueueBytes);
        } else if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &AnswerTimeout, sizeof AnswerTimeout) < 0) {
            return fail("Cannot set a netlink socket's time limit");
        }
        FFd = fd;
        return self.nl_pid;
    }

    void Close() override
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    TResult<> Send(const void *request, size_t size) override
    {
        if (::send(FFd, request, size, 0) < 0)
            return TOsError::FromErrno(errno, "");
        return {};
    }

    TResult<TNetlinkDatagram> Receive(uint8_t *buffer, size_t size, bool wait) override
    {
        for (;;) {
            sockaddr_nl from{};
            iovec part{buffer, size};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            const ssize_t got = ::recvmsg(FFd, &message, wait ? 0 : MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            // An empty queue ends every poll's read of the announcements:
            // the caller only looks at the code, and the reason's text is
            // not made for nobody on every tick.
            if (got < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK))
                return TOsError{errno, {}, {}};
            if (got < 0)
                return TOsError::FromErrno(errno, "");
            if (message.msg_flags & MSG_TRUNC)
                return TOsError::FromErrno(EMSGSIZE, "");
            return TNetlinkDatagram{static_cast<size_t>(got), from.nl_pid};
        }
    }

private:
    int FFd = -1;
};

} // namespace

std::unique_ptr<INetlinkTransport> KernelNetlinkTransport()
{
    return std::make_unique<TKernelNetlinkTransport>();
}

} // namespace kelvora
