#pragma once
// The fine history beside the statistics database: 5-minute and hourly
// buckets per address, and bytes per application by day and by hour, in an
// SQLite file named after the database ("kelvora.db" keeps its history in
// "kelvora.history"). The database stays the record of days; this file only
// adds their shape, and losing it loses nothing else.
//
// The writer is opened at its first save, not at the start. Each save writes
// what was gathered since the last one in one transaction (WAL journal), then
// drops the rows older than the retention. A file that SQLite finds damaged,
// or that cannot be opened, is moved aside to "<name>.damaged" (".damaged.1",
// ...) and a new one is started; a file deleted while the program runs is
// started anew at the next save. What a failed save could not write stays
// gathered for the next.
//
// Applications: per-application accounting adds its bytes with
// AddApplicationBytes(name, day, hour start, received, sent), each call
// counting towards both the day and the hour; ApplicationDays and
// ApplicationHours read them back by a range of days.

#include "stats/history/HistoryBuckets.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvora {

// The history file of a database file.
std::string HistoryFileNameOf(const std::string &databaseFileName);

// Days kept, today included.
struct THistoryRetention {
    int FiveMinuteDays = 14;
    int HourDays = 731; // two years
};

enum class THistorySaveStatus {
    Saved,
    SetAside, // the file was damaged or unreadable: moved aside (Detail: where), a new one saved
    Failed,   // nothing written, all kept for the next save (Detail: the reason)
};

struct THistorySaveOutcome {
    THistorySaveStatus Status = THistorySaveStatus::Saved;
    std::string Detail;
    // The first trouble of the run: the one the user is told of.
    bool FirstTrouble = false;
};

class THistoryStore {
public:
    explicit THistoryStore(std::string fileName, THistoryRetention retention = {});
    ~THistoryStore();
    THistoryStore(const THistoryStore &) = delete;
    THistoryStore &operator=(const THistoryStore &) = delete;

    // What the accounting adds to, between saves.
    THistoryBuckets &Pending() { return FPending; }
    void AddApplicationBytes(const std::string &application, int32_t day, int64_t hourStart, int64_t received,
                             int64_t sent)
    {
        FPending.AddApplication(application, day, hourStart, received, sent);
    }
    // The buckets of the days fromDay to toDay, both included, saved or only
    // gathered, as the report's reader orders them: what the window draws.
    // A file that cannot be read gives what is gathered alone.
    std::vector<THistoryBucket> Read(bool hours, int32_t fromDay, int32_t toDay,
                                     std::optional<uint32_t> ip = std::nullopt) const;
    // Writes what is gathered, prunes to the retention counted back from today.
    THistorySaveOutcome Save(int32_t today);
    const std::string &FileName() const { return FFileName; }

private:
    struct TProblem {
        std::string Text;
        bool Damaged = false; // the file itself is at fault, not the folder or the disk
    };
    std::optional<TProblem> EnsureOpen();
    std::optional<TProblem> OpenFile();
    std::optional<TProblem> WritePending(int32_t today);
    void Close();
    // Moves the file and its journal aside; the new name, or empty.
    std::string SetAside(std::string &error);

    std::string FFileName;
    THistoryRetention FRetention;
    THistoryBuckets FPending;
    QString FConnection; // empty while closed
    dev_t FDevice = 0;
    ino_t FInode = 0;
    bool FTroubleTold = false;
};

// A reader that never writes: for the report beside the running program.
class THistoryReader {
public:
    explicit THistoryReader(std::string fileName);
    ~THistoryReader();
    THistoryReader(const THistoryReader &) = delete;
    THistoryReader &operator=(const THistoryReader &) = delete;

    // False with the reason when the file cannot be read.
    bool Open(std::string &error);
    // Buckets of the days fromDay to toDay, both included, in time order,
    // then by address in dotted order.
    std::optional<std::vector<THistoryBucket>> Hours(int32_t fromDay, int32_t toDay, std::optional<uint32_t> ip,
                                                     std::string &error) const;
    std::optional<std::vector<THistoryBucket>> FiveMinutes(int32_t fromDay, int32_t toDay, std::optional<uint32_t> ip,
                                                           std::string &error) const;
    std::optional<std::vector<TApplicationBytes>> ApplicationDays(int32_t fromDay, int32_t toDay,
                                                                  std::string &error) const;
    std::optional<std::vector<TApplicationBytes>> ApplicationHours(int32_t fromDay, int32_t toDay,
                                                                   std::string &error) const;

private:
    std::optional<std::vector<THistoryBucket>> Buckets(const char *table, int32_t fromDay, int32_t toDay,
                                                       std::optional<uint32_t> ip, std::string &error) const;
    std::optional<std::vector<TApplicationBytes>> Applications(const char *table, int32_t fromDay, int32_t toDay,
                                                               std::string &error) const;
    std::string FFileName;
    QString FConnection;
};

} // namespace kelvora
