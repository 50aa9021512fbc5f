// The match finder of the fastest level: one hash-table slot per 4-byte hash holding the last
// position seen, probed once, and beside it one slot per 3-byte hash for the 3-byte matches within
// 4096 bytes that binaries are full of (without them the output of shared libraries is larger
// than zlib's level 1). Positions are stored plus kBase, as in HashChainFinder.h, so an empty slot
// is too far back to match. Memory: 4 bytes per slot, 2^8 to 2^15 slots of 4-byte hashes and 2^8
// to 2^12 of 3-byte ones, by window.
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

    static constexpr unsigned kMaxHash3Bits = 12;

    static std::size_t MemoryFor(std::size_t windowLength) {
        return ((std::size_t{1} << HashBitsFor(windowLength, kMaxHashBits)) +
                (std::size_t{1} << HashBitsFor(windowLength, kMaxHash3Bits))) *
               4;
    }

    // REQUIRES: `memory` holds MemoryFor(windowLength) bytes, 4-aligned; maxDistance <= 32768.
    void Begin(void* memory, const std::uint8_t* window, std::size_t windowLength,
               unsigned maxDistance) {
        window_ = window;
        maxDistance_ = maxDistance;
        maxDistanceOf3_ = maxDistance < 4096 ? maxDistance : 4096;
        bits_ = HashBitsFor(windowLength, kMaxHashBits);
        bits3_ = HashBitsFor(windowLength, kMaxHash3Bits);
        slots_ = static_cast<std::uint32_t*>(memory);
        slots3_ = slots_ + (std::size_t{1} << bits_);
        std::memset(slots_, 0, ((std::size_t{1} << bits_) + (std::size_t{1} << bits3_)) * 4);
    }

    // Moves every position `shift` bytes back, after the window's bytes moved that far towards its
    // start; positions that fell off the start are forgotten.
    void Rebase(std::uint32_t shift) {
        // The 3-byte slots follow the 4-byte ones in the same memory.
        ShiftStoredPositions(slots_, (std::size_t{1} << bits_) + (std::size_t{1} << bits3_), kBase,
                             shift);
    }

    // Puts positions [first, last) in their slots. REQUIRES: last + 3 <= the window's length.
    // The fields are copied to locals first: the slots' stores could otherwise alias them.
    VELMOR_CORE_INLINE void InsertRange(std::uint32_t first, std::uint32_t last) {
        const std::uint8_t* const window = window_;
        std::uint32_t* const slots = slots_;
        std::uint32_t* const slots3 = slots3_;
        const unsigned bits = bits_;
        const unsigned bits3 = bits3_;
        for (std::uint32_t position = first; position < last; ++position) {
            const std::uint32_t word = Load32(window + position);
            slots[HashWord4(word, bits)] = position + kBase;
            slots3[HashWord3(word, bits3)] = position + kBase;
        }
    }

    // The match with the last position of the same 4-byte hash (no longer than `limit`), else the
    // 3-byte match with the last position of the same 3-byte hash when it is at most 4096 bytes
    // back; `position` takes both slots. REQUIRES: 4 <= limit <= 258, position + limit <= the
    // window's length.
    VELMOR_CORE_INLINE Match FindAndInsert(std::uint32_t position, unsigned limit) {
        const std::uint8_t* current = window_ + position;
        const std::uint32_t stored = position + kBase;
        const std::uint32_t word = Load32(current);
        std::uint32_t& slot = slots_[HashWord4(word, bits_)];
        std::uint32_t& slot3 = slots3_[HashWord3(word, bits3_)];
        const std::uint32_t candidate = slot;
        const std::uint32_t candidate3 = slot3;
        slot = stored;
        slot3 = stored;
        Match found;
        if (candidate >= stored - maxDistance_) {
            const std::uint8_t* earlier = window_ + (candidate - kBase);
            if (Load32(earlier) == word) {
                found = {4 + CommonLength(earlier + 4, current + 4, limit - 4), stored - candidate};
                return found;
            }
        }
        if (candidate3 >= stored - maxDistanceOf3_) {
            const std::uint8_t* earlier = window_ + (candidate3 - kBase);
            if (((Load32(earlier) ^ word) & 0xFFFFFFu) == 0) found = {3, stored - candidate3};
        }
        return found;
    }

  private:
    const std::uint8_t* window_ = nullptr;
    unsigned maxDistance_ = 0;
    unsigned bits_ = 0;
    unsigned bits3_ = 0;
    std::uint32_t maxDistanceOf3_ = 4096;
    std::uint32_t* slots_ = nullptr;
    std::uint32_t* slots3_ = nullptr;
};

}  // namespace velmor::core
