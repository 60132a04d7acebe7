#pragma once
// Little-endian reading and writing of the database's fields.
//
// The reader works over bytes in memory, either all of them at once or as a
// source hands them over piece by piece (a file read through a small buffer).
// It never reads past the end of what the source has: a count declared in the
// file is only believed as far as the bytes go, so nothing is allocated for
// samples or records the file does not hold.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <vector>

namespace kelvora {

namespace detail {

template <typename T> T FromLittleEndian(T value)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return value;
    } else {
        using U = std::make_unsigned_t<
            std::conditional_t<std::is_floating_point_v<T>, std::conditional_t<sizeof(T) == 8, int64_t, int32_t>, T>>;
        U bits = std::bit_cast<U>(value);
        U swapped = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            swapped |= U((bits >> (8 * i)) & 0xFF) << (8 * (sizeof(U) - 1 - i));
        return std::bit_cast<T>(swapped);
    }
}

} // namespace detail

// The value stored little-endian at p, which need not be aligned.
template <typename T> T LittleEndianAt(const char *p)
{
    static_assert(std::is_arithmetic_v<T>);
    T raw;
    std::memcpy(&raw, p, sizeof(T));
    return detail::FromLittleEndian(raw);
}

class TStatisticReader {
public:
    // Fills up to room bytes at to; 0 at the end, -1 on an error (errno set).
    using TSource = std::function<ssize_t(char *to, size_t room)>;

    TStatisticReader(const char *data, size_t size)
        : FData(data)
        , FEnd(size)
    {}
    explicit TStatisticReader(TSource source, size_t piece = size_t(1) << 20)
        : FSource(std::move(source))
        , FPiece(piece == 0 ? 1 : piece)
    {}

    // Bytes consumed so far.
    size_t Position() const { return FConsumed + FPos; }
    // Bytes at hand without asking the source again.
    size_t Remaining() const { return FEnd - FPos; }
    // Bytes still to come, as far as known: those at hand, or more when the
    // source's whole size was told (a file's size) and is larger.
    size_t ExpectedRemaining() const
    {
        const size_t position = Position();
        return std::max(Remaining(), FExpected > position ? FExpected - position : 0);
    }
    // The source is expected to give size bytes in all.
    void ExpectSize(size_t size) { FExpected = size; }
    // The source failed (not just ended); errno of that failure.
    int SourceError() const { return FSourceError; }

    // All of the value's bytes or nothing; on failure the position stays.
    template <typename T> bool Read(T &value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if (!Need(sizeof(T)))
            return false;
        T raw;
        std::memcpy(&raw, FData + FPos, sizeof(T));
        FPos += sizeof(T);
        value = detail::FromLittleEndian(raw);
        return true;
    }

    // The next size bytes, in place, valid until the next read; null, with
    // the position unchanged, when fewer are left.
    const char *Take(size_t size)
    {
        if (!Need(size))
            return nullptr;
        const char *at = FData + FPos;
        FPos += size;
        return at;
    }

    // Passes over the next size bytes without keeping them: a source is read
    // on through its buffer, which does not grow for them. False when fewer
    // are left; the position is then at the end.
    bool Skip(size_t size)
    {
        while (size > 0) {
            if (FPos == FEnd && !(FSource && Fill(1)))
                return false;
            const size_t step = std::min(size, FEnd - FPos);
            FPos += step;
            size -= step;
        }
        return true;
    }

    // Count little-endian 32-bit values, appended to out; all or nothing.
    template <typename Vector> bool ReadInt32s(size_t count, Vector &out)
    {
        if (count > SIZE_MAX / 8 || !Need(count * 4))
            return false;
        const size_t first = out.size();
        out.resize(first + count);
        if (count)
            std::memcpy(out.data() + first, FData + FPos, count * 4);
        if constexpr (std::endian::native != std::endian::little)
            for (size_t i = first; i < out.size(); ++i)
                out[i] = detail::FromLittleEndian(out[i]);
        FPos += count * 4;
        return true;
    }

private:
    // The common case, bytes at hand, stays inline at every read.
    bool Need(size_t size) { return FEnd - FPos >= size || (FSource && Fill(size)); }

    // Asks the source for more until size bytes are at hand or it has no
    // more. The buffer grows only as bytes actually arrive, so it never holds
    // more than the source had to give.
    [[gnu::noinline]] bool Fill(size_t size)
    {
        if (FPos > 0) {
            std::memmove(FBuffer.data(), FBuffer.data() + FPos, FEnd - FPos);
            FConsumed += FPos;
            FEnd -= FPos;
            FPos = 0;
        }
        while (FEnd < size && !FEnded) {
            if (FBuffer.size() == FEnd)
                FBuffer.resize(FBuffer.empty() ? FPiece : FBuffer.size() * 2);
            const ssize_t got = FSource(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
            if (got <= 0) {
                FEnded = true;
                if (got < 0)
                    FSourceError = errno;
            } else {
                FEnd += static_cast<size_t>(got);
            }
        }
        FData = FBuffer.data();
        return FEnd >= size;
    }

    const char *FData = nullptr;
    size_t FPos = 0;
    size_t FEnd = 0;
    size_t FConsumed = 0;
    size_t FExpected = 0;
    TSource FSource;
    size_t FPiece = 0;
    std::vector<char> FBuffer;
    bool FEnded = false;
    int FSourceError = 0;
};

template <typename T> void AppendLittleEndian(std::string &out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    const T le = detail::FromLittleEndian(value); // the swap is its own inverse
    char bytes[sizeof(T)];
    std::memcpy(bytes, &le, sizeof(T));
    out.append(bytes, sizeof(T));
}

} // namespace kelvora
