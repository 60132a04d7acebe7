#pragma once
// The fine history a run gathers between two saves: per address, what each
// poll's accounting step added to a day's record, in the 5-minute slot of
// local time the poll fell in. The hours are made from the 5-minute slots
// when they are written, so the two always agree.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kelvora {

// One slot of one address: a 5-minute bucket or an hour.
struct THistoryBucket {
    int32_t Day = 0;   // the day number of the record the bytes went to
    int64_t Start = 0; // the slot's start, seconds since the epoch (HistorySlots.h)
    uint32_t IP = 0;   // first octet in the lowest byte
    int64_t Received = 0;
    int64_t Sent = 0;
    int64_t OnlineMs = 0;
    int32_t MaxReceiveSpeed = 0; // bytes per second, the highest poll's
    int32_t MaxSendSpeed = 0;

    bool operator==(const THistoryBucket &) const = default;
};

// Bytes of one application on one day, or in one hour (Start 0 for a day).
struct TApplicationBytes {
    std::string Application;
    int32_t Day = 0;
    int64_t Start = 0;
    int64_t Received = 0;
    int64_t Sent = 0;

    bool operator==(const TApplicationBytes &) const = default;
};

// Adds one bucket's figures to another of the same slot and address.
void MergeBucket(THistoryBucket &into, const THistoryBucket &more);

class THistoryBuckets {
public:
    // One poll's step for a record: its bytes, its online time and its
    // speeds (0 when the poll made no sample), at the poll's wall time.
    void Add(uint32_t ip, int32_t day, int64_t wallTimeMs, int64_t received, int64_t sent, uint32_t onlineMs,
             int32_t receiveSpeed, int32_t sendSpeed);
    void AddApplication(const std::string &application, int32_t day, int64_t hourStart, int64_t received, int64_t sent);

    bool Empty() const { return FFive.empty() && FApplications.empty(); }
    // The 5-minute buckets gathered, in day, start and address order.
    std::vector<THistoryBucket> FiveMinutes() const;
    // The same summed by hour.
    std::vector<THistoryBucket> Hours() const;
    // Application bytes by day (Start 0) and by hour.
    std::vector<TApplicationBytes> ApplicationDays() const;
    std::vector<TApplicationBytes> ApplicationHours() const;
    void Clear();
    // Drops what falls before the day: what a store that keeps failing
    // holds back never outgrows the retention.
    void ForgetBefore(int32_t day);

private:
    using TKey = std::tuple<int32_t, int64_t, uint32_t>; // day, start, address
    struct TPending {
        THistoryBucket Bucket;
        int64_t HourStart = 0;
    };
    std::map<TKey, TPending> FFive;
    std::map<std::tuple<int32_t, int64_t, std::string>, TApplicationBytes> FApplications;
};

} // namespace kelvora
