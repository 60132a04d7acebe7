/*
 * Builds statistics records in memory and serializes them into one little-endian file: a 32-bit
 * record count, then each record's fields back to back without padding.
 */
#pragma once
// A database file written byte by byte, so that a window under test starts
// with the records a test chooses, exactly as a real run would load them.

#include "platform/interfaces/DayNumber.h"
#include "stats/TraficStatistic.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace kelvora::testing {

// Fields without a parameter here, such as the speeds and samples, keep the defaults of the type.
inline TTraficStatistic Record(uint32_t ip, const QDate &date, int64_t received = 0, int64_t sent = 0,
                               double duration = 0.0)
{
    TTraficStatistic r;
    r.IP = ip;
    r.Date = DayNumberOf(date);
    r.Received = received;
    r.Sent = sent;
    r.Duration = duration;
    return r;
}

inline bool WriteDatabase(const QString &fileName, const std::vector<TTraficStatistic> &records)
{
    QByteArray bytes;
    const auto put32 = [&bytes](uint32_t v) {
        v = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto put64 = [&bytes](uint64_t v) {
        v = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&v), 8);
    };
    put32(static_cast<uint32_t>(records.size()));
    for (const TTraficStatistic &r : records) {
        put32(r.IP);
        put32(static_cast<uint32_t>(r.Date));
        // The double's bit pattern goes through an integer so that put64 can order its bytes; a
        // cast would convert the value and drop the fraction.
        uint64_t duration = 0;
        std::memcpy(&duration, &r.Duration, 8);
        put64(duration);
        put32(static_cast<uint32_t>(r.MaxSpeed));
        put32(static_cast<uint32_t>(r.MinSpeed));
        put64(static_cast<uint64_t>(r.Received));
        put64(static_cast<uint64_t>(r.Sent));
        // The count precedes the samples because their number varies: a record takes 44 bytes plus
        // 4 per sample, so two samples make 52.
        put32(static_cast<uint32_t>(r.Samples.size()));
        for (const int32_t s : r.Samples)
            put32(static_cast<uint32_t>(s));
    }
    QFile file(fileName);
    // A failed open skips the write, and a short write also returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace kelvora::testing
