#include "NetlinkSocket.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kelvora {

namespace {

// Dumps come in datagrams of at most 32 KiB; twice that leaves room for
// a kernel that some day sends larger ones.
constexpr size_t BufferSize = 65536;

// Announcements queue up while the program does other things; a queue of
// this size holds a few thousand of them before the kernel drops any.
constexpr int AnnouncementQueueBytes = 1 << 20;

// A request socket gives up waiting after this long: the kernel always
// answers, but a poll on the main thread must not hang if it ever does not.
constexpr timeval AnswerTimeout{2, 0};

// A call reads at most this many queued datagrams; the rest wait for the
// next, so that a storm of announcements cannot hold the main thread.
constexpr int MaxAnnouncementReads = 4096;

} // namespace

TNetlinkSocket::TNetlinkSocket(int bus, std::vector<unsigned> groups)
    : FBus(bus)
    , FGroups(std::move(groups))
    , FBuffer(BufferSize)
{
}

TNetlinkSocket::~TNetlinkSocket()
{
    Close();
}

void TNetlinkSocket::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

TResult<> TNetlinkSocket::Open()
{
    if (FFd >= 0)
        return {};
    const bool listens = !FGroups.empty();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (listens ? SOCK_NONBLOCK : 0), FBus);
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
    for (const unsigned group : FGroups)
        if (::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0)
            return fail("Cannot listen to the kernel's announcements");
    if (listens) {
        // A smaller queue than asked for only means more reloads of the tables.
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &AnnouncementQueueBytes, sizeof AnnouncementQueueBytes);
    } else if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &AnswerTimeout, sizeof AnswerTimeout) < 0) {
        return fail("Cannot set a netlink socket's time limit");
    }
    FFd = fd;
    FPortId = self.nl_pid;
    return {};
}

TResult<size_t> TNetlinkSocket::Receive(bool wait)
{
    for (;;) {
        sockaddr_nl from{};
        iovec part{FBuffer.data(), FBuffer.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(FFd, &message, wait ? 0 : MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return TOsError::FromErrno(errno, "");
        if (message.msg_flags & MSG_TRUNC)
            return TOsError::FromErrno(EMSGSIZE, "");
        // Only the kernel speaks for the tables; another process may send
        // to this socket's port, but it is not listened to.
        if (from.nl_pid != 0)
            continue;
        return static_cast<size_t>(got);
    }
}

TResult<> TNetlinkSocket::Exchange(nlmsghdr *request, const char *what, const TMessageHandler &onMessage)
{
    if (auto opened = Open(); !opened)
        return opened;
    const auto failed = [this, what](const TOsError &error, const char *step) {
        Close();
        return TOsError::FromErrno(error.Code, std::string(step) + " " + what);
    };
    if (::send(FFd, request, request->nlmsg_len, 0) < 0)
        return failed(TOsError{errno, {}, {}}, "Cannot send the request for the");
    bool interrupted = false;
    for (;;) {
        const auto got = Receive(true);
        if (!got)
            return failed(got.Error(), "Cannot read the");
        const TReplyScan scan = ScanReplies(FBuffer.data(), *got, request->nlmsg_seq, FPortId, onMessage);
        interrupted = interrupted || scan.Interrupted;
        if (scan.Malformed)
            return failed(TOsError{EBADMSG, {}, {}}, "Cannot read the");
        if (!scan.Finished)
            continue;
        // The answer has ended: whatever it said, the socket is clean.
        if (scan.Error)
            return TOsError::FromErrno(scan.Error, std::string("The kernel refused the request for the ") + what);
        if (interrupted)
            return TOsError{EINTR, std::string("Cannot read the ") + what,
                            "the kernel's tables changed while they were read"};
        return {};
    }
}

TResult<> TNetlinkSocket::ReadAnnouncements(const TMessageHandler &onMessage)
{
    if (auto opened = Open(); !opened)
        return opened;
    for (int reads = 0; reads < MaxAnnouncementReads; ++reads) {
        const auto got = Receive(false);
        if (!got) {
            const int code = got.Error().Code;
            if (code == EAGAIN || code == EWOULDBLOCK)
                return {};
            if (code != ENOBUFS)
                Close();
            return TOsError::FromErrno(code, "Cannot read the kernel's announcements");
        }
        if (!ScanAnnouncements(FBuffer.data(), *got, onMessage)) {
            Close();
            return TOsError::FromErrno(EBADMSG, "Cannot read the kernel's announcements");
        }
    }
    return {};
}

} // namespace kelvora
