#pragma once
// Where a moment falls in local time: the start of its 5-minute slot and of
// its hour, in seconds since the Unix epoch. Starts are kept as instants, not
// as local texts, so that the repeated hour of a 25-hour day stays apart
// from its twin and in order.

#include <cstdint>

namespace kelvora {

struct THistorySlots {
    int64_t FiveMinuteStart = 0; // seconds since the epoch
    int64_t HourStart = 0;
};

THistorySlots HistorySlotsAt(int64_t wallTimeMs);

// The local text of a slot's start: "YYYY-MM-DDTHH:MM".
const char *LocalSlotText(int64_t startSeconds, char (&buffer)[64]);

} // namespace kelvora
