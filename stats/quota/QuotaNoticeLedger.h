#pragma once
// Which notices of the caps have fired, so that each comes once per (rule,
// cycle start, limit, threshold), also across restarts and when the clock is
// set back into a cycle that already warned. A threshold is a warning
// percentage, or 100 for the limit itself. A notice belongs to the limit it
// was told for: a rule whose limit changes starts its cycle's notices over,
// so a cap raised after its limit warns again at the new one.
//
// Claim decides the one notice to send now: the highest threshold the usage
// has reached, when it has not fired in this cycle. It records that
// threshold and every lower one (they are passed; only the highest is told)
// in memory; Flush then writes the file atomically, once for all the claims
// of a check, and the caller sends only what is already kept, after the
// flush. A check of thousands of rules that all reach a threshold at once
// writes the file once, not once per rule. The ledger is a small JSON file
// beside the rules; one that cannot be read starts empty (the error says
// why), and a failed write keeps the records in memory so the run does not
// repeat them, and gives the error for the log. A damaged file is kept
// beside it as "<file>.damaged" (".1", ".2"... when taken) before the next
// write replaces it; only a regular file is read, never waiting on a FIFO.
// An empty file name keeps it in memory.

#include "stats/quota/QuotaRule.h"
#include "stats/quota/QuotaUsage.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>

namespace kelvora {

struct TQuotaClaim {
    std::optional<int> Threshold; // the notice to send once flushed; none when nothing is new
};

class TQuotaNoticeLedger {
public:
    // The cycles kept per rule: the current one, and earlier ones a clock set
    // back may return to.
    static constexpr size_t KeptCyclesPerRule = 4;

    explicit TQuotaNoticeLedger(QString filePath);

    // Reads the file; a missing one is an empty ledger. On failure the ledger
    // is empty and the text says why.
    TQuotaResult<> Load();

    bool HasFired(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes, int threshold) const;
    // The highest threshold that has fired in the cycle at this limit, 0 for none.
    int HighestFired(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes) const;

    // See above. Usage is the rule's at this moment.
    TQuotaClaim Claim(const TQuotaRule &rule, const TQuotaUsage &usage);
    // The notice that the projection passes the limit: once per rule, cycle
    // and limit, after the cycle's first day, below the limit itself (the
    // limit's own notice says more then), for a rule that asks for it.
    // Kept with the thresholds, and flushed with them.
    bool ClaimProjection(const TQuotaRule &rule, const TQuotaUsage &usage);
    bool HasFiredProjection(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes) const
    {
        return HasFired(rule, cycleFirstDay, limitBytes, ProjectionKey);
    }

    // Writes the claims made since the last flush, if any; on failure they
    // stay in memory and the text says why (the file, the system's reason).
    TQuotaResult<> Flush();

    // Drops what rules no longer in the list have fired; written at the next
    // flush of a claim. Records of a file written before the limit was kept
    // with them are taken as told at the rule's limit now.
    void KeepOnly(const TQuotaRules &rules);

    const QString &FilePath() const { return FFilePath; }

private:
    // rule, cycle's first day, limit (0 while unknown), threshold; the
    // projection's notice sorts before every threshold
    static constexpr int ProjectionKey = -1;
    using TKey = std::tuple<QString, int32_t, int64_t, int>;
    // What was told at another limit of the rule's cycle.
    void EraseOtherLimits(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes);
    TQuotaResult<> Save() const;
    void Prune(const QString &rule);

    QString FFilePath;
    std::set<TKey> FFired;
    bool FClaimed = false; // claims not yet written
};

} // namespace kelvora
