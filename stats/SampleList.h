#pragma once
// A record's receive-speed history: the few operations of a vector that the
// accounting and the panel use, over memory that is either the list's own or
// lent to it. A loaded archive lends every record a slice of one arena, so a
// load makes no allocation per record; a list that outgrows its slice moves
// into memory of its own.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <vector>

namespace kelvora {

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
    TSampleList(const TSampleList &other) { Assign(other.data(), other.size()); }
    TSampleList(TSampleList &&other) noexcept;
    ~TSampleList() { Release(); }
    TSampleList &operator=(const TSampleList &other);
    TSampleList &operator=(TSampleList &&other) noexcept;
    TSampleList &operator=(std::initializer_list<int32_t> values);
    TSampleList &operator=(std::span<const int32_t> values);

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    int32_t *data() { return FData; }
    const int32_t *data() const { return FData; }
    iterator begin() { return FData; }
    iterator end() { return FData + FSize; }
    const_iterator begin() const { return FData; }
    const_iterator end() const { return FData + FSize; }
    int32_t &operator[](size_t index) { return FData[index]; }
    int32_t operator[](size_t index) const { return FData[index]; }
    int32_t &front() { return FData[0]; }
    int32_t front() const { return FData[0]; }
    int32_t &back() { return FData[FSize - 1]; }
    int32_t back() const { return FData[FSize - 1]; }

    void push_back(int32_t value)
    {
        if (FSize == FCapacity)
            Grow(size_t(FSize) + 1);
        FData[FSize++] = value;
    }
    // New entries are 0.
    void resize(size_t count);
    void assign(size_t count, int32_t value);
    void clear() { FSize = 0; }

    // Takes the count samples at data as its entries, without copying them.
    // The memory is the caller's and must stay for the list's life; the list
    // writes only within it.
    void Lend(int32_t *data, size_t count)
    {
        if (FOwn)
            Release();
        FData = data;
        FSize = uint32_t(count);
        FCapacity = uint32_t(count);
        FOwn = 0;
    }

    friend bool operator==(const TSampleList &a, const TSampleList &b) { return Equal(a, b.data(), b.size()); }
    friend bool operator==(const TSampleList &a, const std::vector<int32_t> &b) { return Equal(a, b.data(), b.size()); }

private:
    void Grow(size_t atLeast);
    void Assign(const int32_t *values, size_t count);
    void Release();
    static bool Equal(const TSampleList &a, const int32_t *b, size_t count);

    int32_t *FData = nullptr;
    uint32_t FSize = 0;
    uint32_t FCapacity : 31 = 0; // of the own memory, or of the lent slice
    uint32_t FOwn : 1 = 0;
};

} // namespace kelvora
