#pragma once
// Little-endian reading and writing of the database's fields. The reader
// works over bytes already in memory and never reads past their end: a count
// declared in the file is only believed as far as the bytes go.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace kelvora {

namespace detail {

template <typename T>
T FromLittleEndian(T value)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return value;
    } else {
        using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                          std::conditional_t<sizeof(T) == 8, int64_t, int32_t>, T>>;
        U bits = std::bit_cast<U>(value);
        U swapped = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            swapped |= U((bits >> (8 * i)) & 0xFF) << (8 * (sizeof(U) - 1 - i));
        return std::bit_cast<T>(swapped);
    }
}

} // namespace detail

class TStatisticReader {
public:
    TStatisticReader(const char *data, size_t size) : FData(data), FSize(size) {}

    size_t Position() const { return FPos; }
    size_t Remaining() const { return FSize - FPos; }

    // All of the value's bytes or nothing; on failure the position stays.
    template <typename T>
    bool Read(T &value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if (Remaining() < sizeof(T))
            return false;
        T raw;
        std::memcpy(&raw, FData + FPos, sizeof(T));
        FPos += sizeof(T);
        value = detail::FromLittleEndian(raw);
        return true;
    }

    // Count little-endian 32-bit values, appended to out; all or nothing.
    template <typename Vector>
    bool ReadInt32s(size_t count, Vector &out)
    {
        if (count > Remaining() / 4)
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
    const char *FData;
    size_t FSize;
    size_t FPos = 0;
};

template <typename T>
void AppendLittleEndian(std::string &out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    const T le = detail::FromLittleEndian(value); // the swap is its own inverse
    char bytes[sizeof(T)];
    std::memcpy(bytes, &le, sizeof(T));
    out.append(bytes, sizeof(T));
}

} // namespace kelvora
