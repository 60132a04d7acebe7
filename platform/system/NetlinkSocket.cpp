#include "platform/system/NetlinkSocket.h"

#include <linux/netlink.h>

#include <cerrno>
#include <string>

namespace kelvora {

namespace {

// Dumps come in datagrams of at most 32 KiB; twice that leaves room for
// a kernel that some day sends larger ones.
constexpr size_t BufferSize = 65536;

// A call reads at most this many queued datagrams; the rest wait for the
// next, so that a storm of announcements cannot hold the main thread.
constexpr int MaxAnnouncementReads = 4096;

} // namespace

TNetlinkSocket::TNetlinkSocket(int bus, std::vector<unsigned> groups, std::unique_ptr<INetlinkTransport> transport)
    : FBus(bus)
    , FGroups(std::move(groups))
    , FTransport(std::move(transport))
    , FBuffer(BufferSize)
{}

TNetlinkSocket::~TNetlinkSocket()
{
    Close();
}

void TNetlinkSocket::Close()
{
    if (FOpen)
        FTransport->Close();
    FOpen = false;
}

TResult<> TNetlinkSocket::Open()
{
    if (FOpen)
        return {};
    const auto port = FTransport->Open(FBus, FGroups);
    if (!port)
        return port.Error();
    FOpen = true;
    FPortId = *port;
    return {};
}

TResult<size_t> TNetlinkSocket::Receive(bool wait)
{
    for (;;) {
        const auto got = FTransport->Receive(FBuffer.data(), FBuffer.size(), wait);
        if (!got)
            return got.Error();
        // Only the kernel speaks for the tables; another process may send
        // to this socket's port, but it is not listened to.
        if (got->SenderPort != 0)
            continue;
        return got->Size;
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
    if (auto sent = FTransport->Send(request, request->nlmsg_len); !sent)
        return failed(sent.Error(), "Cannot send the request for the");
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

TResult<> TNetlinkSocket::ExchangeEach(const void *requests, size_t size, uint32_t first, uint32_t count,
                                       const char *what, const TAnswerHandler &onAnswer)
{
    if (count == 0)
        return {};
    if (auto opened = Open(); !opened)
        return opened;
    const auto failed = [this, what](const TOsError &error, const char *step) {
        Close();
        return TOsError::FromErrno(error.Code, std::string(step) + " " + what);
    };
    if (auto sent = FTransport->Send(requests, size); !sent)
        return failed(sent.Error(), "Cannot send the requests for the");
    FAnswered.assign(count, false);
    uint32_t unanswered = count;
    // A request is answered once; a second message for it, which no kernel
    // sends, is not handed on.
    const auto answer = [&](uint32_t request, uint16_t type, const uint8_t *message, size_t length, int error) {
        if (FAnswered[request])
            return;
        FAnswered[request] = true;
        --unanswered;
        onAnswer(request, type, message, length, error);
    };
    while (unanswered > 0) {
        const auto got = Receive(true);
        if (!got)
            return failed(got.Error(), "Cannot read the");
        if (!ScanAnswers(FBuffer.data(), *got, first, count, FPortId, answer))
            return failed(TOsError{EBADMSG, {}, {}}, "Cannot read the");
    }
    return {};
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
