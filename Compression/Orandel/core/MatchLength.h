// Byte loads and the length of a common prefix, eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmor::core {

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The number of leading bytes (at most `limit`) that `earlier` and `current` have in common.
// Reads only inside [earlier, earlier + limit) and [current, current + limit).
inline unsigned CommonLength(const std::uint8_t* earlier, const std::uint8_t* current,
                             unsigned limit) {
    unsigned length = 0;
    while (length + 8 <= limit) {
        const std::uint64_t difference = Load64(earlier + length) ^ Load64(current + length);
        if (difference != 0) {
            // The first differing byte is the lowest set byte on little-endian hosts and the
            // highest on big-endian ones.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return length + static_cast<unsigned>(__builtin_clzll(difference)) / 8;
#else
            return length + static_cast<unsigned>(__builtin_ctzll(difference)) / 8;
#endif
        }
        length += 8;
    }
    while (length < limit && earlier[length] == current[length]) ++length;
    return length;
}

}  // namespace velmor::core
