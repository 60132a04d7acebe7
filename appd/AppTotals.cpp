/*
 * Turns counters that can restart into running totals. Fold compares each key with its entry in
 * FLast, adds the growth to a row of FTotals and replaces FLast with the keys it has just seen.
 * IdleKeys names the keys that have stopped counting and Forget erases their entries, while the
 * rows they added to stay in FTotals.
 */
#include "appd/AppTotals.h"

#include "appd/AppNames.h"

#include <cstring>

namespace kelvora::appd {

TAppTotals::TAppTotals(size_t maxRows)
    : FMaxRows(maxRows)
{}

namespace {

// A counter read as 500, 800 and 200 adds 500, 300 and 200.
uint64_t Grown(uint64_t now, uint64_t before)
{
    // Less than before: the key was dropped from the map and came back.
    return now >= before ? now - before : now;
}

} // namespace

void TAppTotals::Fold(const std::vector<TKeyCounts> &current, const TCgroupPath &cgroupPath)
{
    std::unordered_map<std::string, TLast> seen;
    seen.reserve(current.size());
    for (const TKeyCounts &counts : current) {
        const std::string id(reinterpret_cast<const char *>(&counts.Key), sizeof counts.Key);
        TLast last;
        if (const auto found = FLast.find(id); found != FLast.end()) {
            last = found->second;
        } else if (counts.Key.tagged == KELVORA_KEY_OVERFLOW) {
            last.Key = counts.Key;
            last.Row = TRowKey{counts.Key.uid, OtherApp, std::string()};
        } else {
            last.Key = counts.Key;
            const std::string path = PrintableField(cgroupPath(counts.Key.cgroup_id));
            const std::string_view command(counts.Key.comm, strnlen(counts.Key.comm, sizeof counts.Key.comm));
            TRowKey row{counts.Key.uid, AppName(path, command), path};
            // Only a row not yet in FTotals uses up the user's bound. Another key of a known row,
            // such as a second command in the same application's cgroup, still adds to that row
            // when the bound is reached.
            if (!FTotals.contains(row)) {
                size_t &rows = FRowsOfUser[counts.Key.uid];
                if (rows >= FMaxRows)
                    row = TRowKey{counts.Key.uid, OtherApp, std::string()};
                else
                    ++rows;
            }
            // Kept with the key, so the path is not looked up again while the key stays in FLast.
            last.Row = std::move(row);
        }
        auto &total = FTotals[last.Row];
        const uint64_t received = Grown(counts.Bytes.received, last.Bytes.received);
        const uint64_t sent = Grown(counts.Bytes.sent, last.Bytes.sent);
        total.first += received;
        total.second += sent;
        last.IdleFolds = received == 0 && sent == 0 ? last.IdleFolds + 1 : 0;
        last.Bytes = counts.Bytes;
        seen.emplace(id, std::move(last));
    }
    FLast = std::move(seen);
}

std::vector<kelvora_app_key> TAppTotals::IdleKeys(int folds) const
{
    std::vector<kelvora_app_key> keys;
    for (const auto &[id, last] : FLast)
        if (last.IdleFolds >= folds)
            keys.push_back(last.Key);
    return keys;
}

void TAppTotals::Forget(const std::vector<kelvora_app_key> &keys)
{
    // With its entry left in place, a key that came back and passed its old count would add only
    // the difference: 900 after 800 would add 100 instead of 900.
    for (const kelvora_app_key &key : keys)
        FLast.erase(std::string(reinterpret_cast<const char *>(&key), sizeof key));
}

std::vector<TAppRow> TAppTotals::Rows(std::optional<uint32_t> uid) const
{
    std::vector<TAppRow> rows;
    for (const auto &[key, total] : FTotals) {
        if (uid && std::get<0>(key) != *uid)
            continue;
        // Fold makes a row at a key's first sight, even when nothing was counted yet.
        if (total.first == 0 && total.second == 0)
            continue;
        rows.push_back(TAppRow{std::get<0>(key), total.first, total.second, std::get<1>(key), std::get<2>(key)});
    }
    return rows;
}

} // namespace kelvora::appd
