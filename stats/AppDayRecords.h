#pragma once
// What each application received and sent per local calendar day, as the
// window recorded it from kelvora-appd. The window and the report reach the
// records through IAppDayRecords alone; THistoryAppRecords keeps them by
// day and by hour in the history beside the statistics database, written
// with the database's saves and pruned with the history's retention.

#include "platform/interfaces/OsError.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

struct TAppDayBytes {
    int32_t Day = 0; // days from 30 December 1899
    QString App;
    uint64_t Received = 0;
    uint64_t Sent = 0;
    int64_t HourStart = 0; // the local hour's start, seconds since the epoch; 0 in sums over hours

    bool operator==(const TAppDayBytes &) const = default;
};

class IAppDayRecords {
public:
    virtual ~IAppDayRecords() = default;
    // Adds bytes to the records of their days and applications.
    virtual void Add(const std::vector<TAppDayBytes> &bytes) = 0;
    // Writes what was added; nothing when nothing was.
    virtual TResult<> Save() = 0;
    // The records of the days from..to (both included), by day, then by
    // application.
    virtual std::vector<TAppDayBytes> Records(int32_t from, int32_t to) const = 0;
    // Every application's sums over all days (Day 0), by application.
    virtual std::vector<TAppDayBytes> Totals() const = 0;
};

class THistoryStore;

class THistoryAppRecords : public IAppDayRecords {
public:
    // What is added goes to the store's gathered history, which the
    // statistics' saves write; the store outlives the records.
    explicit THistoryAppRecords(THistoryStore &store);

    // The days saved in the store's file before this run. A missing file is
    // an empty record, not an error.
    TResult<> Load();
    void Add(const std::vector<TAppDayBytes> &bytes) override;
    // Nothing of its own: the bytes are written with the history.
    TResult<> Save() override { return {}; }
    std::vector<TAppDayBytes> Records(int32_t from, int32_t to) const override;
    std::vector<TAppDayBytes> Totals() const override;

private:
    void AddTo(int32_t day, const QString &app, uint64_t received, uint64_t sent);

    THistoryStore &FStore;
    std::map<std::pair<int32_t, QString>, std::pair<uint64_t, uint64_t>> FRecords;
    std::map<QString, std::pair<uint64_t, uint64_t>> FTotals;
};

} // namespace kelvora
