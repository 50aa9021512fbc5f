// The match finder of the fastest level: one hash-table slot per 4-byte hash holding the last
// position seen, probed once. Positions are stored plus kBase, as in HashChainFinder.h, so an
// empty slot is too far back to match. Memory: 4 bytes per slot, 2^8 to 2^15 slots by window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HashChainFinder.h"
#include "MatchLength.h"

namespace velmor::core {

class HashTableFinder {
  public:
    static constexpr std::uint32_t kBase = 1u << 16;
    static constexpr unsigned kMaxHashBits = 15;

    static std::size_t MemoryFor(std::size_t windowLength) {
        return (std::size_t{1} << HashBitsFor(windowLength, kMaxHashBits)) * 4;
    }

    // REQUIRES: `memory` holds MemoryFor(windowLength) bytes, 4-aligned; maxDistance <= 32768.
    void Begin(void* memory, const std::uint8_t* window, std::size_t windowLength,
               unsigned maxDistance) {
        window_ = window;
        maxDistance_ = maxDistance;
        bits_ = HashBitsFor(windowLength, kMaxHashBits);
        slots_ = static_cast<std::uint32_t*>(memory);
        std::memset(slots_, 0, (std::size_t{1} << bits_) * 4);
    }

    // REQUIRES: position + 4 <= the window's length.
    VELMOR_CORE_INLINE void Insert(std::uint32_t position) {
        slots_[Hash4(window_ + position, bits_)] = position + kBase;
    }

    // The match with the last position of the same hash (no longer than `limit`), and `position`
    // in its place. REQUIRES: 4 <= limit <= 258, position + limit <= the window's length.
    VELMOR_CORE_INLINE Match FindAndInsert(std::uint32_t position, unsigned limit) {
        const std::uint8_t* current = window_ + position;
        const std::uint32_t stored = position + kBase;
        std::uint32_t& slot = slots_[Hash4(current, bits_)];
        const std::uint32_t candidate = slot;
        slot = stored;
        Match found;
        if (candidate >= stored - maxDistance_) {
            const std::uint8_t* earlier = window_ + (candidate - kBase);
            if (Load32(earlier) == Load32(current))
                found = {4 + CommonLength(earlier + 4, current + 4, limit - 4), stored - candidate};
        }
        return found;
    }

  private:
    const std::uint8_t* window_ = nullptr;
    unsigned maxDistance_ = 0;
    unsigned bits_ = 0;
    std::uint32_t* slots_ = nullptr;
};

}  // namespace velmor::core
