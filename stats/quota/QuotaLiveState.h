#pragma once
// What the running window counts for each cap, for `kelvora --check-quota`:
// the database is saved every 5 minutes, so a check that read it alone would
// lag the window by as much, and on a new install find no database at all.
// The window writes this small file into $XDG_RUNTIME_DIR (memory, the
// user's own) with each check, once a second; a check reads it when it is
// fresh and the window counts into the database the check reads:
//
//   {"written_ms": 1767600000000, "database": "/home/u/.local/share/kelvora/stats.db",
//    "quotas": [{"name": "Мобильный", "cycle_start": "2026-01-05",
//                "limit_bytes": 1000, "used_bytes": 350}]}
//
// Qt Core only.

#include "stats/quota/QuotaNotices.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

struct TQuotaLiveState {
    int64_t WrittenMs = 0;
    QString Database;
    struct TCap {
        QString Name;
        int32_t CycleFirstDay = 0;
        int64_t LimitBytes = 0;
        int64_t UsedBytes = 0;
    };
    std::vector<TCap> Caps;
};

// The file in $XDG_RUNTIME_DIR; empty when that is not an absolute path.
QString QuotaLiveStateFile();

// Written atomically, 0600. The error text says why it failed.
TQuotaResult<> WriteQuotaLiveState(const QString &path, const QString &database, const std::vector<TQuotaState> &states,
                                   int64_t nowMs);
// None when the file is missing, damaged or not a regular file.
std::optional<TQuotaLiveState> ReadQuotaLiveState(const QString &path);

// A state this old is a window that has gone, or stands still.
constexpr int64_t QuotaLiveStateFreshMs = 30'000;

// The window's used bytes of the rule's cycle, when the state is fresh at
// nowMs, counts into this database and knows the rule at its limit.
std::optional<int64_t> LiveUsedBytes(const TQuotaLiveState &state, const QString &database, const TQuotaRule &rule,
                                     int32_t cycleFirstDay, int64_t nowMs);

} // namespace kelvora
