/*
 * Carries termination signals out of signal context into the Qt event loop through a non-blocking
 * socket pair. OnSignal writes the signal's number as one byte, the notifier on the other end
 * wakes the loop, and ReadPipe emits Terminate for it. The pair is process-wide state, since a
 * handler gets no object to work with, so one instance at a time owns it.
 */
#include "platform/desktop/TerminationSignals.h"

#include "platform/interfaces/LogAreas.h"
#include "platform/interfaces/OsError.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora {

namespace {

int SignalPipe[2] = {-1, -1};
const int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// May interrupt the program at any point, so it calls only write, which is async-signal-safe, and
// puts errno back for the code it interrupted.
void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (SignalPipe[0] >= 0)
        return; // one instance per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0) {
        // The signals then end the program at once, without saving.
        qCWarning(lcPlatform, "Termination signals are not caught: %s", ErrnoText(errno).c_str());
        return;
    }
    FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPipe);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : HandledSignals)
        sigaction(s, &sa, nullptr);
}

TTerminationSignals::~TTerminationSignals()
{
    // Without a notifier this instance never took over the signals; the pair and the handlers may
    // belong to another one.
    if (!FNotifier)
        return;
    // The default actions come back before the pair is closed, so that the handler does not write
    // to a closed descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : HandledSignals)
        sigaction(s, &sa, nullptr);
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
}

void TTerminationSignals::ReadPipe()
{
    // Several signals may have come before the loop woke; the non-blocking read fails once the
    // pair is drained, which ends the loop.
    unsigned char byte = 0;
    while (::read(SignalPipe[0], &byte, 1) == 1)
        emit Terminate(byte);
}

} // namespace kelvora
