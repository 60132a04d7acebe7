#pragma once
// When the archive list shown is read again from the counting. Only a list
// whose days take in today's changes: its rows are read again at most once a
// second, since a list redrawn on every tick cannot be read and would cost
// the program's rest. A list of other days is never read again. The days of
// a list stay those it was filled for: at midnight a day shown stays that
// date, is read once more for what its last seconds counted, and then no
// more, as any past day.

#include <cstdint>

namespace kelvora {

class IClock;

class TLiveArchiveRange {
public:
    static constexpr uint32_t IntervalMs = 1000;

    explicit TLiveArchiveRange(const IClock &clock);

    // A list was filled now with the days fromDay to toDay, both included.
    void Filled(double fromDay, double toDay);
    // No list is shown any more (the archive's root, another page).
    void Stopped() { FShown = false; }
    // True when the list is to be read again now, which is then taken as
    // done.
    bool Due();

private:
    bool Counting() const;

    const IClock &FClock;
    bool FShown = false;
    double FFromDay = 0;
    double FToDay = 0;
    bool FCounting = false; // the days took in today when last read
    uint32_t FReadTick = 0; // the tick of the last read
};

} // namespace kelvora
