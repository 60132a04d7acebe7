#pragma once

#include "appd/AppdProtocol.h"
#include "appd/bpf/AppTrafficRecords.h"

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
// what the kernel's maps hold now. The service removes keys that have
// stopped counting from the maps, and such a key may come back later from
// zero: each fold adds what grew since the last one, so that a returning
// key counts nothing twice. A user's overflow count (the packets of keys the
// full map had no room for) is their "other". The totals are
// bounded too, for each user alone: past the bound a user's new
// applications add to their "other", and one user's flood of short-lived
// command names cannot push another's applications there.
class TAppTotals {
public:
    using TCgroupPath = std::function<std::string(uint64_t cgroupId)>;

    explicit TAppTotals(size_t maxRowsPerUser = 1024);

    void Fold(const std::vector<TKeyCounts> &current, const TCgroupPath &cgroupPath);
    // Every row, or only the rows of one user.
    std::vector<TAppRow> Rows(std::optional<uint32_t> uid = std::nullopt) const;
    size_t KeysKept() const { return FLast.size(); }
    // The keys that have not counted anything for the given number of folds.
    std::vector<kelvora_app_key> IdleKeys(int folds) const;
    // Keys removed from the kernel's maps: their counts start again from 0.
    void Forget(const std::vector<kelvora_app_key> &keys);

    static constexpr const char *OtherApp = "other";

private:
    struct TLast {
        kelvora_app_key Key{};
        kelvora_app_bytes Bytes{};
        int IdleFolds = 0;
        std::tuple<uint32_t, std::string, std::string> Row;
    };
    using TRowKey = std::tuple<uint32_t, std::string, std::string>; // uid, app, cgroup

    size_t FMaxRows;
    std::unordered_map<uint32_t, size_t> FRowsOfUser;
    std::unordered_map<std::string, TLast> FLast;
    std::map<TRowKey, std::pair<uint64_t, uint64_t>> FTotals;
};

} // namespace kelvora::appd
