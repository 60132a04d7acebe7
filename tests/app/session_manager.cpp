// An X session manager for one client, as much of the X Session Management
// Protocol as it takes to ask a program to save, the way a desktop does at a
// checkpoint and at a logout, and to cancel that logout afterwards.
//
// Prints "SESSION_MANAGER=<address>" once it listens, "registered" when the
// client has registered and "saved yes" (or "saved no") when the client says
// its save is done. Takes one command a line on standard input:
//   checkpoint        save, the session goes on
//   cancelled-logout  save before a logout, then the logout is cancelled
// Ends at the end of its input or when the client goes.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn Client = nullptr;
IceConn ClientIce = nullptr;
bool LogoutToCancel = false;

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

Status RegisterClient(SmsConn conn, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(conn);
    char fallback[] = "1kelvora-test-client";
    SmsRegisterClientReply(conn, id ? id : fallback);
    std::free(id);
    Say("registered");
    return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int)
{
    SmsInteract(conn);
}
void InteractDone(SmsConn, SmPointer, Bool) {}
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void SaveYourselfPhase2Request(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}

void SaveYourselfDone(SmsConn conn, SmPointer, Bool success)
{
    Say(success ? "saved yes" : "saved no");
    if (LogoutToCancel)
        SmsShutdownCancelled(conn);
    else
        SmsSaveComplete(conn);
}

void CloseConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(conn);
    Say("closed");
    std::exit(0);
}

void SetProperties(SmsConn, SmPointer, int count, SmProp **props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

Status NewClient(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    Client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    *callbacks = {};
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    return 1;
}

// Only processes of this test connect: no authentication. ICE frees the name.
Bool AnyHost(char *)
{
    return True;
}

void Command(const std::string &line)
{
    if (!Client) {
        Say("no client");
        return;
    }
    if (line == "checkpoint") {
        LogoutToCancel = false;
        // Both kinds of data, as desktops ask: Qt raises its data request
        // only for a "global" save.
        SmsSaveYourself(Client, SmSaveBoth, False, SmInteractStyleNone, False);
    } else if (line == "cancelled-logout") {
        LogoutToCancel = true;
        SmsSaveYourself(Client, SmSaveBoth, True, SmInteractStyleNone, False);
    } else {
        Say("unknown command");
    }
    IceFlush(ClientIce);
}

} // namespace

int main()
{
    char error[256] = "";
    if (!SmsInitialize("kelvora-test", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], AnyHost);
    char *address = IceComposeNetworkIdList(count, listeners);
    std::printf("SESSION_MANAGER=%s\n", address);
    std::fflush(stdout);
    std::free(address);

    std::string input;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (ClientIce)
            fds.push_back({IceConnectionNumber(ClientIce), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            std::perror("poll");
            return 1;
        }
        if (fds[0].revents) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                IceFreeListenObjs(count, listeners);
                return 0;
            }
            input.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
                Command(input.substr(0, end));
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[1 + i].revents || ClientIce)
                continue;
            IceAcceptStatus status;
            IceConn conn = IceAcceptConnection(listeners[i], &status);
            if (!conn)
                continue;
            IceConnectStatus state;
            while ((state = IceConnectionStatus(conn)) == IceConnectPending)
                if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (state == IceConnectAccepted)
                ClientIce = conn;
            else
                IceCloseConnection(conn);
        }
        if (ClientIce && fds.back().revents && fds.back().fd == IceConnectionNumber(ClientIce)) {
            if (IceProcessMessages(ClientIce, nullptr, nullptr) == IceProcessMessagesIOError) {
                Say("closed");
                return 0;
            }
        }
    }
}
