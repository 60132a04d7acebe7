#pragma once
// A record's receive-speed history: the few operations of a vector that the
// accounting and the panel use, over memory that is either the list's own or
// lent to it. A loaded archive lends every record a slice of one arena, so a
// load makes no allocation per record; a list that outgrows its slice moves
// into memory of its own. A list may also stay in the database file until
// its entries are first asked for: it knows their count and where they are,
// and reads them into memory of its own on the first access to them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvora {

// Where deferred lists read their entries from: the database file a load
// read, still open.
class TSampleSource {
public:
    // The count little-endian entries at offset into to; false when they
    // cannot be had (the file is gone or changed), to then holds nothing useful.
    virtual bool ReadSamples(uint64_t offset, size_t count, int32_t *to) const = 0;
    // The same entries appended to out as they are stored.
    virtual bool AppendStored(uint64_t offset, size_t count, std::string &out) const = 0;

protected:
    ~TSampleSource() = default;
};

class TSampleList {
public:
    using value_type = int32_t;
    using size_type = size_t;
    using reference = int32_t &;
    using const_reference = const int32_t &;
    using iterator = int32_t *;
    using const_iterator = const int32_t *;

    TSampleList() = default;
    TSampleList(std::initializer_list<int32_t> values) { Assign(values.begin(), values.size()); }
    TSampleList(const TSampleList &other) { CopyFrom(other); }
    TSampleList(TSampleList &&other) noexcept;
    ~TSampleList() { Release(); }
    TSampleList &operator=(const TSampleList &other);
    TSampleList &operator=(TSampleList &&other) noexcept;
    TSampleList &operator=(std::initializer_list<int32_t> values);
    TSampleList &operator=(std::span<const int32_t> values);

    // The count is known without reading a deferred list's entries.
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    int32_t *data()
    {
        Fetch();
        return FData;
    }
    const int32_t *data() const
    {
        Fetch();
        return FData;
    }
    iterator begin()
    {
        Fetch();
        return FData;
    }
    iterator end()
    {
        Fetch();
        return FData + FSize;
    }
    const_iterator begin() const
    {
        Fetch();
        return FData;
    }
    const_iterator end() const
    {
        Fetch();
        return FData + FSize;
    }
    int32_t &operator[](size_t index)
    {
        Fetch();
        return FData[index];
    }
    int32_t operator[](size_t index) const
    {
        Fetch();
        return FData[index];
    }
    int32_t &front()
    {
        Fetch();
        return FData[0];
    }
    int32_t front() const
    {
        Fetch();
        return FData[0];
    }
    int32_t &back()
    {
        Fetch();
        return FData[FSize - 1];
    }
    int32_t back() const
    {
        Fetch();
        return FData[FSize - 1];
    }

    void push_back(int32_t value)
    {
        Fetch();
        if (FSize == FCapacity)
            Grow(size_t(FSize) + 1);
        FData[FSize++] = value;
    }
    // New entries are 0.
    void resize(size_t count);
    void assign(size_t count, int32_t value);
    void clear()
    {
        Forget();
        FSize = 0;
    }

    // Takes the count samples at data as its entries, without copying them.
    // The memory is the caller's and must stay for the list's life; the list
    // writes only within it.
    void Lend(int32_t *data, size_t count)
    {
        Release();
        FData = data;
        FSize = uint32_t(count);
        FCapacity = uint32_t(count);
        FOwn = 0;
    }

    // The count entries stored at offset of source stay there until the list
    // is first read or changed; the source must outlive that.
    void Defer(const TSampleSource *source, uint64_t offset, size_t count);
    // Still in its source, not read yet.
    bool Deferred() const { return FSource != nullptr; }
    const TSampleSource *DeferredSource() const { return FSource; }
    // Only while deferred.
    uint64_t DeferredOffset() const { return FOffset; }
    // The entries are now at offset of another source (the file a save
    // wrote, which holds the same bytes).
    void MoveDeferred(const TSampleSource *source, uint64_t offset)
    {
        if (FSource) {
            FSource = source;
            FOffset = offset;
        }
    }

    friend bool operator==(const TSampleList &a, const TSampleList &b) { return Equal(a, b.data(), b.size()); }
    friend bool operator==(const TSampleList &a, const std::vector<int32_t> &b) { return Equal(a, b.data(), b.size()); }

private:
    void Fetch() const
    {
        if (FSource) [[unlikely]]
            const_cast<TSampleList *>(this)->ReadDeferred();
    }
    void ReadDeferred();
    // A deferred list's entries are not wanted: it becomes an empty list.
    void Forget()
    {
        if (FSource) {
            FSource = nullptr;
            FData = nullptr;
            FSize = 0;
        }
    }
    void CopyFrom(const TSampleList &other)
    {
        other.Fetch();
        Assign(other.FData, other.FSize);
    }
    void Grow(size_t atLeast);
    void Assign(const int32_t *values, size_t count);
    void Release();
    static bool Equal(const TSampleList &a, const int32_t *b, size_t count);

    void TakeFrom(TSampleList &other) noexcept;

    // A deferred list has no memory yet: the place of its entries takes the
    // room of the pointer to them, as an archive holds years of such lists.
    union {
        int32_t *FData = nullptr;
        uint64_t FOffset; // while FSource is set
    };
    uint32_t FSize = 0;
    uint32_t FCapacity : 31 = 0; // of the own memory, or of the lent slice
    uint32_t FOwn : 1 = 0;
    const TSampleSource *FSource = nullptr; // while deferred
};

} // namespace kelvora
