#pragma once
// The database file a load read, kept open so that past days' speed samples
// stay in it instead of in memory: a record's history is read when it is
// first asked for, and a save copies the bytes of those never asked for from
// here. The program replaces the file by renaming a new one over it, so the
// open file keeps the bytes it was loaded from; a file changed in place by
// another program is noticed, and its samples are no longer believed.

#include "stats/SampleList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvora {

class TStoredSamples final : public TSampleSource {
public:
    // Takes over fd, the open file at path; its state now is the one believed.
    TStoredSamples(int fd, std::string path);
    ~TStoredSamples();
    TStoredSamples(const TStoredSamples &) = delete;
    TStoredSamples &operator=(const TStoredSamples &) = delete;

    bool ReadSamples(uint64_t offset, size_t count, int32_t *to) const override;
    bool AppendStored(uint64_t offset, size_t count, std::string &out) const override;
    // Why samples could not be had, from the first time they could not;
    // empty while they can.
    const std::string &Error() const { return FError; }
    // A save has copied what it needed: the read-ahead goes.
    void DropReadAhead() const;

private:
    bool ReadAt(uint64_t offset, size_t size, char *to) const;
    bool Unchanged() const;

    int FFd = -1;
    std::string FPath;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    int64_t FSize = 0;
    int64_t FModifiedSeconds = 0;
    int64_t FModifiedNanoseconds = 0;
    // A save reads record after record: in pieces much larger than one.
    mutable std::vector<char> FReadAhead;
    mutable uint64_t FReadAheadAt = 0;
    mutable size_t FReadAheadSize = 0;
    mutable std::string FError;
};

} // namespace kelvora
