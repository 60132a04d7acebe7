#pragma once
// What each application received and sent per local calendar day, as the
// window recorded it from kelvora-appd. The window and the report reach the
// records through IAppDayRecords alone, so that the store behind it can
// change; TAppDayFile keeps them in a small text file of their own beside
// the statistics database.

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

// "kelvora.db" → "kelvora.apps", in the same folder.
std::string AppRecordsFileNameOf(const std::string &databaseFile);

class TAppDayFile : public IAppDayRecords {
public:
    explicit TAppDayFile(std::string path);

    // A missing file is an empty record, not an error; a line that cannot
    // be read is an error, and the lines that can are kept.
    TResult<> Load();
    void Add(const std::vector<TAppDayBytes> &bytes) override;
    TResult<> Save() override;
    std::vector<TAppDayBytes> Records(int32_t from, int32_t to) const override;
    std::vector<TAppDayBytes> Totals() const override;

private:
    void AddTo(int32_t day, const QString &app, uint64_t received, uint64_t sent);

    std::string FPath;
    std::map<std::pair<int32_t, QString>, std::pair<uint64_t, uint64_t>> FRecords;
    std::map<QString, std::pair<uint64_t, uint64_t>> FTotals;
    bool FChanged = false;
};

} // namespace kelvora
