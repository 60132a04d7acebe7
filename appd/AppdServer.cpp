/*
 * Answers clients on a Unix socket from one poll loop. Listen has to succeed before Run, which
 * calls the tick, waits in poll, hands ready clients to Serve and then accepts new ones. A client
 * is in one of two phases, told by its Answer: while that is empty the request is read, and after
 * that the answer is written. Serve returns false once a client is finished or has failed, and Run
 * closes its descriptor.
 */
#include "appd/AppdServer.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvora::appd {

namespace {

std::string ErrnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

TAppdServer::TAppdServer(std::string path, uint64_t instance, TRows rows)
    : FPath(std::move(path))
    , FInstance(instance)
    , FRows(std::move(rows))
{}

TAppdServer::~TAppdServer()
{
    for (TClient &client : FClients)
        close(client.Fd);
    if (FListener >= 0) {
        close(FListener);
        unlink(FPath.c_str());
    }
}

bool TAppdServer::Listen(std::string &error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with the 108 bytes sun_path has on Linux, 107
    // characters are the longest that fit.
    if (FPath.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + FPath;
        return false;
    }
    std::memcpy(address.sun_path, FPath.c_str(), FPath.size() + 1);
    FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FListener < 0) {
        error = ErrnoText("cannot make a socket");
        return false;
    }
    // A socket file left by a run that was killed.
    if (unlink(FPath.c_str()) != 0 && errno != ENOENT) {
        error = ErrnoText("cannot remove the old " + FPath);
        return false;
    }
    if (bind(FListener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = ErrnoText("cannot bind " + FPath);
        close(FListener);
        // Keeps the destructor from removing a file at a path this object did not bind.
        FListener = -1;
        return false;
    }
    // Connecting needs write permission on the socket file, so the mode grants it to all users.
    // Which rows a client gets is settled in Serve by its uid.
    if (chmod(FPath.c_str(), 0666) != 0 || listen(FListener, 16) != 0) {
        error = ErrnoText("cannot listen on " + FPath);
        return false;
    }
    return true;
}

void TAppdServer::Accept()
{
    for (;;) {
        const int fd = accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // A client past the limit is accepted and closed at once. Left in the queue, it would keep
        // the listener ready, and poll would return without waiting.
        if (FClients.size() >= MaxClients || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            close(fd);
            continue;
        }
        TClient client;
        client.Fd = fd;
        client.Uid = credentials.uid;
        client.Deadline = std::chrono::steady_clock::now() + RequestTimeout;
        FClients.push_back(std::move(client));
    }
}

bool TAppdServer::Serve(TClient &client, short events)
{
    if (events & (POLLERR | POLLNVAL))
        return false;
    if (client.Answer.empty()) {
        char buffer[64];
        const ssize_t got = read(client.Fd, buffer, sizeof buffer);
        if (got < 0)
            return errno == EAGAIN || errno == EINTR;
        if (got == 0)
            return false;
        client.Request.append(buffer, size_t(got));
        switch (ParseRequest(client.Request)) {
        case TRequestState::Incomplete:
            // The deadline stays as Accept set it, so a client that sends its request byte by byte
            // gains no time.
            return true;
        case TRequestState::Invalid:
            client.Answer = "error unknown request\n";
            break;
        case TRequestState::Read: {
            const std::optional<uint32_t> only = client.Uid == 0 ? std::nullopt : std::optional(client.Uid);
            client.Answer = FormatAnswer(TAnswer{FInstance, FRows(only)});
            break;
        }
        }
        // Set once for the whole answer and not at each send, so a client that reads too slowly is
        // dropped when the time is up.
        client.Deadline = std::chrono::steady_clock::now() + RequestTimeout;
    }
    while (client.Written < client.Answer.size()) {
        const ssize_t put =
            send(client.Fd, client.Answer.data() + client.Written, client.Answer.size() - client.Written, MSG_NOSIGNAL);
        if (put < 0)
            return errno == EAGAIN || errno == EINTR;
        client.Written += size_t(put);
    }
    return false;
}

bool TAppdServer::Run(int signalFd, const std::function<void()> &tick, std::string &error)
{
    using clock = std::chrono::steady_clock;
    // Starting from now makes the first round tick before a client is served.
    auto nextTick = clock::now();
    for (;;) {
        const auto now = clock::now();
        if (now >= nextTick) {
            tick();
            nextTick = now + std::chrono::seconds(1);
        }
        std::vector<pollfd> fds;
        fds.push_back({signalFd, POLLIN, 0});
        fds.push_back({FListener, POLLIN, 0});
        auto wake = nextTick;
        for (const TClient &client : FClients) {
            fds.push_back({client.Fd, short(client.Answer.empty() ? POLLIN : POLLOUT), 0});
            wake = std::min(wake, client.Deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        // The wait is cut to whole milliseconds, so a remaining 0.4 ms would become 0 and the loop
        // would spin until the time came. The 1 added makes poll sleep past it.
        if (poll(fds.data(), fds.size(), int(std::max<long long>(0, wait)) + 1) < 0) {
            if (errno == EINTR)
                continue;
            error = ErrnoText("poll");
            return false;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) == sizeof info)
                return true;
        }
        const auto after = clock::now();
        std::vector<TClient> kept;
        for (size_t i = 0; i < FClients.size(); ++i) {
            TClient &client = FClients[i];
            // Entries 0 and 1 are the signal and the listener, so client i is at i + 2.
            const short events = fds[i + 2].revents;
            const bool keep = events ? Serve(client, events) : after < client.Deadline;
            if (keep && after < client.Deadline)
                kept.push_back(std::move(client));
            else
                close(client.Fd);
        }
        FClients = std::move(kept);
        // Accepting comes last: a client added before the loop over FClients would have no entry
        // in fds.
        if (fds[1].revents & POLLIN)
            Accept();
    }
}

} // namespace kelvora::appd
