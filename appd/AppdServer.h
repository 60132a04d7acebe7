#pragma once

#include "appd/AppdProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::appd {

// The service's Unix socket: any local user may connect (mode 0666); the
// kernel tells who did (SO_PEERCRED), and each gets the rows of their own
// user, root every row. One thread, one poll loop: a client has a few
// seconds to send its request, and a slow reader cannot hold the others up.
class TAppdServer {
public:
    using TRows = std::function<std::vector<TAppRow>(std::optional<uint32_t> uid)>;

    TAppdServer(std::string path, uint64_t instance, TRows rows);
    ~TAppdServer();
    TAppdServer(const TAppdServer &) = delete;
    TAppdServer &operator=(const TAppdServer &) = delete;

    bool Listen(std::string &error);
    // Serves until a SIGTERM or SIGINT arrives (blocked by the caller and
    // read through signalfd); calls tick about once a second. False with
    // the reason in error when polling itself fails.
    bool Run(int signalFd, const std::function<void()> &tick, std::string &error);

    static constexpr size_t MaxClients = 64;
    static constexpr std::chrono::seconds RequestTimeout{5};

private:
    struct TClient {
        int Fd = -1;
        uint32_t Uid = 0;
        std::string Request;
        std::string Answer;
        size_t Written = 0;
        std::chrono::steady_clock::time_point Deadline;
    };

    void Accept();
    // False when the client is done with.
    bool Serve(TClient &client, short events);

    std::string FPath;
    uint64_t FInstance;
    TRows FRows;
    int FListener = -1;
    std::vector<TClient> FClients;
};

} // namespace kelvora::appd
