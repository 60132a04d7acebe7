#pragma once

// What kelvora-appd and its clients say on the service's Unix socket. A
// client sends the one request there is, "read\n"; the service answers with
// a header line, one line per (user, application, cgroup) with the bytes
// counted since the service started, and "end":
//
//   kelvora-appd 1 INSTANCE
//   UID<TAB>RECEIVED<TAB>SENT<TAB>APP<TAB>CGROUP
//   end
//
// INSTANCE is a random hexadecimal number of the service's run: counts
// start again from 0 when it changes. APP and CGROUP hold no control
// characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::appd {

inline constexpr std::string_view ReadRequest = "read\n";
inline constexpr int ProtocolVersion = 1;

enum class TRequestState { Incomplete, Read, Invalid };

// The state of a request from the bytes a client has sent so far.
TRequestState ParseRequest(std::string_view received);

struct TAppRow {
    uint32_t Uid = 0;
    uint64_t Received = 0;
    uint64_t Sent = 0;
    std::string App;
    std::string Cgroup;

    bool operator==(const TAppRow &) const = default;
};

struct TAnswer {
    uint64_t Instance = 0;
    std::vector<TAppRow> Rows;
};

std::string FormatAnswer(const TAnswer &answer);
// nullopt for an answer that is cut short or not of this version.
std::optional<TAnswer> ParseAnswer(std::string_view text);

} // namespace kelvora::appd
