#pragma once
// The rules for keeping the statistics between runs: where the database is,
// how a damaged or unreadable file is treated, when a save may happen, and
// the side file that tells a later run of the same boot what is counted.
// Every step returns what came of it; saying so to the user is the caller's.

#include "stats/history/HistoryStore.h"

#include <memory>
#include <string>

namespace kelvora {

class TTraficAccounting;
class TTraficStatisticManager;

enum class TStatisticsLoadStatus {
    MemoryOnly,       // no database file: the run keeps its statistics in memory
    Loaded,           // read whole, or there was no file yet
    Damaged,          // complete records loaded, the file copied aside (Detail: the copy)
    DamagedNotCopied, // complete records loaded, the copy failed (Detail: the reason);
                      // no save will overwrite the file
    Unreadable,       // nothing loaded, and no save will overwrite it (Detail: the reason)
};

struct TStatisticsLoadOutcome {
    TStatisticsLoadStatus Status = TStatisticsLoadStatus::MemoryOnly;
    std::string Detail;
};

enum class TStatisticsSaveStatus {
    Saved,
    MemoryOnly, // no database file: nothing to write
    Blocked,    // the file could not be read, or copied aside when damaged, at
                // start and is left as it is
    Failed,     // the old file stays whole (Error: the reason)
};

struct TStatisticsSaveOutcome {
    TStatisticsSaveStatus Status = TStatisticsSaveStatus::MemoryOnly;
    std::string Error;
    std::string SideFileError;   // the database is saved, the side file is not
    THistorySaveOutcome History; // the fine history, saved or not whatever came of the database
};

class TStatisticsStore {
public:
    // Saving this often bounds what a kill or a lost display connection costs.
    static constexpr int SaveIntervalMs = 5 * 60 * 1000;

    TStatisticsStore(TTraficStatisticManager &manager, TTraficAccounting &accounting);

    // Loads databaseFileName into the manager and tells the accounting what
    // earlier runs of this boot counted. An empty name keeps the run in
    // memory; an empty boot is asked of the system.
    TStatisticsLoadOutcome Open(const std::string &databaseFileName, const std::string &boot);
    // How long the fine history keeps its buckets; before Open.
    void SetHistoryRetention(THistoryRetention retention) { FHistoryRetention = retention; }
    // Writes every record, then the side file, then the fine history.
    TStatisticsSaveOutcome Save();
    // True for the first failed save of a run of failures, once it is told:
    // a failure is told once, until a save succeeds again.
    bool ClaimFailureNotice();

    const std::string &DatabaseFileName() const { return FDatabaseFileName; }
    // The fine history of the database; none while the run keeps to memory.
    THistoryStore *History() { return FHistory.get(); }

private:
    TTraficStatisticManager &FManager;
    TTraficAccounting &FAccounting;
    std::string FDatabaseFileName; // empty: memory only
    std::string FCountedFileName;
    std::string FLinkRolesFileName;
    std::string FBoot;
    // A database that exists but could not be read, or that is damaged and
    // could not be copied aside, is not overwritten.
    bool FSaveBlocked = false;
    bool FLastSaveFailed = false;
    bool FFailureTold = false;
    THistoryRetention FHistoryRetention;
    std::unique_ptr<THistoryStore> FHistory;
};

} // namespace kelvora
