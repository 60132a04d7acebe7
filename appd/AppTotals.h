#pragma once

#include "AppdProtocol.h"
#include "bpf/AppTrafficRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kelvora::appd {

struct TKeyCounts {
    kelvora_app_key Key{};
    kelvora_app_bytes Bytes{};
};

// The service's own totals per (user, application, cgroup), folded from
// what the kernel's map holds now. The map forgets a key when it has to
// make room (its least recently counted) and a key may come back later from
// zero: each fold adds what grew since the last one, so that neither an
// eviction nor a returning key counts anything twice. The totals are
// bounded too: past the bound a user's new applications add to "other".
class TAppTotals {
public:
    using TCgroupPath = std::function<std::string(uint64_t cgroupId)>;

    explicit TAppTotals(size_t maxRows = 4096);

    void Fold(const std::vector<TKeyCounts> &current, const TCgroupPath &cgroupPath);
    // Every row, or only the rows of one user.
    std::vector<TAppRow> Rows(std::optional<uint32_t> uid = std::nullopt) const;
    size_t KeysKept() const { return FLast.size(); }

    static constexpr const char *OtherApp = "other";

private:
    struct TLast {
        kelvora_app_bytes Bytes{};
        std::tuple<uint32_t, std::string, std::string> Row;
    };
    using TRowKey = std::tuple<uint32_t, std::string, std::string>; // uid, app, cgroup

    size_t FMaxRows;
    std::unordered_map<std::string, TLast> FLast;
    std::map<TRowKey, std::pair<uint64_t, uint64_t>> FTotals;
};

} // namespace kelvora::appd
