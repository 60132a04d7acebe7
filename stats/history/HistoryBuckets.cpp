/*
 * Gathers traffic in memory, by address in 5-minute slots and by application in hours and whole
 * days. Add folds each step into its slot through MergeBucket, and Hours uses the same merge to
 * build hours from those slots when asked. The lists handed out are copies; what was counted stays
 * until Clear or ForgetBefore removes it.
 */
#include "stats/history/HistoryBuckets.h"

#include "stats/history/HistorySlots.h"

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

// A growing total that would overflow stays at the largest 64-bit value and does not wrap round to
// a negative one.
int64_t Saturated(int64_t total, int64_t more)
{
    int64_t sum = 0;
    return __builtin_add_overflow(total, more, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace

// Day, Start and IP are left as they are, so the caller sets them and passes only what belongs
// together. Speeds are peaks, not sums: 300 and 500 give 500.
void MergeBucket(THistoryBucket &into, const THistoryBucket &more)
{
    into.Received = Saturated(into.Received, more.Received);
    into.Sent = Saturated(into.Sent, more.Sent);
    into.OnlineMs = Saturated(into.OnlineMs, more.OnlineMs);
    into.MaxReceiveSpeed = std::max(into.MaxReceiveSpeed, more.MaxReceiveSpeed);
    into.MaxSendSpeed = std::max(into.MaxSendSpeed, more.MaxSendSpeed);
}

void THistoryBuckets::Add(uint32_t ip, int32_t day, int64_t wallTimeMs, int64_t received, int64_t sent,
                          uint32_t onlineMs, int32_t receiveSpeed, int32_t sendSpeed)
{
    const THistorySlots at = HistorySlotsAt(wallTimeMs);
    auto [it, added] = FFive.try_emplace({day, at.FiveMinuteStart, ip});
    // The hour is kept beside the bucket, so that Hours can group slots without working it out
    // again.
    if (added) {
        it->second.Bucket.Day = day;
        it->second.Bucket.Start = at.FiveMinuteStart;
        it->second.Bucket.IP = ip;
        it->second.HourStart = at.HourStart;
    }
    MergeBucket(it->second.Bucket, {day, at.FiveMinuteStart, ip, received, sent, onlineMs, receiveSpeed, sendSpeed});
}

void THistoryBuckets::AddApplication(const std::string &application, int32_t day, int64_t hourStart, int64_t received,
                                     int64_t sent)
{
    // Each step is counted twice, under start 0 for the day and under its hour. So hourStart must
    // not be 0, or both passes would add to the day's entry.
    for (const int64_t start : {int64_t(0), hourStart}) {
        auto [it, added] = FApplications.try_emplace({day, start, application});
        if (added)
            it->second = {application, day, start, 0, 0};
        it->second.Received = Saturated(it->second.Received, received);
        it->second.Sent = Saturated(it->second.Sent, sent);
    }
}

std::vector<THistoryBucket> THistoryBuckets::FiveMinutes() const
{
    std::vector<THistoryBucket> buckets;
    buckets.reserve(FFive.size());
    for (const auto &[key, pending] : FFive)
        buckets.push_back(pending.Bucket);
    return buckets;
}

std::vector<THistoryBucket> THistoryBuckets::Hours() const
{
    std::map<TKey, THistoryBucket> hours;
    for (const auto &[key, pending] : FFive) {
        const THistoryBucket &five = pending.Bucket;
        // The day is part of the key, so slots of different days stay apart even with the same
        // hour start. Slots of 600 and 400 bytes in one hour give 1000.
        auto [it, added] = hours.try_emplace({five.Day, pending.HourStart, five.IP});
        if (added) {
            it->second.Day = five.Day;
            it->second.Start = pending.HourStart;
            it->second.IP = five.IP;
        }
        MergeBucket(it->second, five);
    }
    std::vector<THistoryBucket> buckets;
    buckets.reserve(hours.size());
    for (const auto &[key, hour] : hours)
        buckets.push_back(hour);
    return buckets;
}

std::vector<TApplicationBytes> THistoryBuckets::ApplicationDays() const
{
    std::vector<TApplicationBytes> days;
    for (const auto &[key, bytes] : FApplications)
        if (bytes.Start == 0)
            days.push_back(bytes);
    return days;
}

std::vector<TApplicationBytes> THistoryBuckets::ApplicationHours() const
{
    std::vector<TApplicationBytes> hours;
    for (const auto &[key, bytes] : FApplications)
        if (bytes.Start != 0)
            hours.push_back(bytes);
    return hours;
}

void THistoryBuckets::Clear()
{
    FFive.clear();
    FApplications.clear();
}

void THistoryBuckets::ForgetBefore(int32_t day)
{
    // The day itself stays: with 100, entries of day 99 go and those of 100 remain.
    std::erase_if(FFive, [day](const auto &entry) { return std::get<0>(entry.first) < day; });
    std::erase_if(FApplications, [day](const auto &entry) { return std::get<0>(entry.first) < day; });
}

} // namespace kelvora
