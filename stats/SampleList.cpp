/*
 * Holds samples in a buffer of its own, in memory it must not free, or as a deferred place in a
 * source. FSource tells which: when set, FOffset counts, otherwise FData does, and FOwn says
 * whether to delete it. ReadDeferred turns a deferred list into an owned one through Grow, and
 * Release brings any state back to empty.
 */
#include "stats/SampleList.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvora {

namespace {

// The bit field's limit; a file's sample count, a signed 32-bit value, fits.
constexpr size_t MaxCount = 0x7FFFFFFF;

} // namespace

TSampleList::TSampleList(TSampleList &&other) noexcept
{
    TakeFrom(other);
}

void TSampleList::TakeFrom(TSampleList &other) noexcept
{
    // FSource of the other list is tested before it is cleared below. Nothing held here is freed,
    // so an assignment must call Release first.
    if (other.FSource)
        FOffset = other.FOffset;
    else
        FData = other.FData;
    FSize = std::exchange(other.FSize, 0);
    FCapacity = other.FCapacity;
    FOwn = other.FOwn;
    FSource = std::exchange(other.FSource, nullptr);
    other.FData = nullptr;
    other.FCapacity = 0;
    other.FOwn = 0;
}

TSampleList &TSampleList::operator=(const TSampleList &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

TSampleList &TSampleList::operator=(TSampleList &&other) noexcept
{
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

TSampleList &TSampleList::operator=(std::initializer_list<int32_t> values)
{
    Assign(values.begin(), values.size());
    return *this;
}

TSampleList &TSampleList::operator=(std::span<const int32_t> values)
{
    Assign(values.data(), values.size());
    return *this;
}

void TSampleList::resize(size_t count)
{
    Fetch();
    if (count > FCapacity)
        Grow(count);
    // Only the new tail is zeroed: from 3 to 5 entries, slots 3 and 4. Shrinking keeps the buffer.
    if (count > FSize)
        std::fill(FData + FSize, FData + count, 0);
    FSize = uint32_t(count);
}

void TSampleList::assign(size_t count, int32_t value)
{
    clear();
    resize(count);
    std::fill(FData, FData + count, value);
}

void TSampleList::Grow(size_t atLeast)
{
    if (atLeast > MaxCount)
        throw std::length_error("too many samples");
    // At least doubling keeps repeated growth cheap: 8 entries asked for 9 get 16, and an empty
    // list asked for 3 gets 8.
    const size_t capacity = std::min(MaxCount, std::max({atLeast, size_t(FSize) * 2, size_t(8)}));
    int32_t *grown = new int32_t[capacity];
    if (FSize)
        std::memcpy(grown, FData, size_t(FSize) * sizeof(int32_t));
    // Release zeroes the size and frees the old buffer, so the size is saved and the entries
    // copied before it. A failed allocation above leaves the list as it was.
    const uint32_t size = FSize;
    Release();
    FData = grown;
    FSize = size;
    FCapacity = uint32_t(capacity);
    FOwn = 1;
}

void TSampleList::Assign(const int32_t *values, size_t count)
{
    // Nothing of a deferred list is kept: values are never its own.
    Forget();
    if (values == FData && count <= FSize) { // a list given itself
        FSize = uint32_t(count);
        return;
    }
    // With the size at 0, Grow copies none of the entries about to be replaced.
    FSize = 0;
    if (count > FCapacity)
        Grow(count);
    // The values may be a later part of this same buffer, so the ranges can overlap.
    if (count)
        std::memmove(FData, values, count * sizeof(int32_t));
    FSize = uint32_t(count);
}

void TSampleList::Defer(const TSampleSource *source, uint64_t offset, size_t count)
{
    if (count > MaxCount)
        throw std::length_error("too many samples");
    Release();
    if (count == 0 || !source)
        return;
    FOwn = 0;
    // Only the pointer is kept: the source must live until the samples are read or the list is
    // released.
    FSource = source;
    FOffset = offset;
    FSize = uint32_t(count);
}

void TSampleList::ReadDeferred()
{
    const TSampleSource *source = std::exchange(FSource, nullptr);
    const uint64_t offset = FOffset;
    const size_t count = FSize;
    // Emptied first, so that Grow neither copies from nor frees memory that a deferred list does
    // not have.
    FData = nullptr;
    FSize = 0;
    Grow(count);
    FSize = uint32_t(count);
    // Entries that cannot be had any more read as a quiet history: the
    // count stays what callers were told, and the save refuses to write
    // them over the file (the source remembers why).
    if (!source->ReadSamples(offset, count, FData))
        std::fill(FData, FData + count, 0);
}

void TSampleList::Release()
{
    if (FOwn)
        delete[] FData;
    FData = nullptr;
    FSize = 0;
    FCapacity = 0;
    FOwn = 0;
    FSource = nullptr;
}

bool TSampleList::Equal(const TSampleList &a, const int32_t *b, size_t count)
{
    // A count of 0 is settled before memcmp, which must not be given null pointers.
    return a.size() == count && (count == 0 || std::memcmp(a.data(), b, count * sizeof(int32_t)) == 0);
}

} // namespace kelvora
