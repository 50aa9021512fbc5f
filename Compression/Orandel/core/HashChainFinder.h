// The match finder of levels 2 to 9: hash chains over a 4-byte hash, with a one-entry table of a
// 3-byte hash beside them for the short matches the chains cannot hold.
//
// Positions count from the start of the window (history, then block). The tables store them
// plus kBase, so that an empty entry (0) lies more than any distance before every position and
// ends a search without a test of its own. Each position's link to the previous one with the same
// hash is kept as a 16-bit step back, in a ring of min(32 KiB, window) entries: a step never
// needs to reach beyond the largest distance, and an empty or too long one is 0xFFFF, beyond it.
// Since kBase is a whole number of rings, a stored position indexes its ring slot directly.
//
// Memory (MemoryFor): 4 bytes per head (2^8 to 2^15 heads, sized to the window), 2 bytes per
// link and 4 bytes per 3-byte head (2^8 to 2^12); about 208 KiB for a window of 32 KiB or more.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MatchLength.h"

// The finders' searches are inlined into the parsers' loops: a call costs more than a short
// chain walk, and inlining lets the parser keep the finder's fields in registers.
#if defined(__GNUC__)
#define VELMOR_CORE_INLINE inline __attribute__((always_inline))
#else
#define VELMOR_CORE_INLINE inline
#endif

namespace velmor::core {

struct Match {
    unsigned length = 0;  // 0: none
    unsigned distance = 0;
};

// The number of hash bits for a window of `length` bytes: enough slots for every position, from
// 2^8 to 2^maxBits.
inline unsigned HashBitsFor(std::size_t length, unsigned maxBits) {
    unsigned bits = 8;
    while (bits < maxBits && (std::size_t{1} << bits) < length) ++bits;
    return bits;
}

inline std::uint32_t HashWord4(std::uint32_t word, unsigned bits) {
    return (word * 0x9E3779B1u) >> (32 - bits);
}
inline std::uint32_t HashWord3(std::uint32_t word, unsigned bits) {
    return ((word << 8) * 0x9E3779B1u) >> (32 - bits);
}
inline std::uint32_t Hash4(const std::uint8_t* p, unsigned bits) {
    return HashWord4(Load32(p), bits);
}

// Moves the positions stored (plus `base`) in `entries` `shift` bytes back, after the window's
// bytes moved that far towards its start; positions that fell off the start become empty (0).
// The entries go in whole groups of eight, which the compiler moves with vector instructions
// several at a time (a continuing stream moves its tables for every 32 KiB it takes), and the
// remainder one by one.
inline void ShiftStoredPositions(std::uint32_t* entries, std::size_t count, std::uint32_t base,
                                 std::uint32_t shift) {
    const std::uint32_t kept = base + shift;
    const auto moved = [kept, shift](std::uint32_t stored) {
        return stored >= kept ? stored - shift : 0u;
    };
    const std::size_t groups = count & ~std::size_t{7};
    for (std::size_t i = 0; i < groups; ++i) entries[i] = moved(entries[i]);
    for (std::size_t i = groups; i < count; ++i) entries[i] = moved(entries[i]);
}

class HashChainFinder {
  public:
    static constexpr std::uint32_t kBase = 1u << 16;
    static constexpr unsigned kMaxHashBits = 15;
    static constexpr unsigned kMaxHash3Bits = 12;
    static constexpr std::uint32_t kMaxLinks = 32768;
    static_assert(kBase % kMaxLinks == 0, "stored positions index the link ring directly");

    static std::size_t MemoryFor(std::size_t windowLength) {
        const std::size_t heads = std::size_t{1} << HashBitsFor(windowLength, kMaxHashBits);
        const std::size_t heads3 = std::size_t{1} << HashBitsFor(windowLength, kMaxHash3Bits);
        return heads * 4 + heads3 * 4 + LinkCount(windowLength) * 2;
    }

    // Starts on a new window; clears the heads (the links need no clearing: only the links of
    // positions already inserted or skipped are read). REQUIRES: `memory` holds
    // MemoryFor(windowLength) bytes, 4-aligned; maxDistance <= 32768.
    void Begin(void* memory, const std::uint8_t* window, std::size_t windowLength,
               unsigned maxDistance) {
        window_ = window;
        maxDistance_ = maxDistance;
        bits_ = HashBitsFor(windowLength, kMaxHashBits);
        bits3_ = HashBitsFor(windowLength, kMaxHash3Bits);
        linkMask_ = static_cast<std::uint32_t>(LinkCount(windowLength) - 1);
        heads_ = static_cast<std::uint32_t*>(memory);
        heads3_ = heads_ + (std::size_t{1} << bits_);
        links_ = reinterpret_cast<std::uint16_t*>(heads3_ + (std::size_t{1} << bits3_));
        std::memset(heads_, 0, ((std::size_t{1} << bits_) + (std::size_t{1} << bits3_)) * 4);
    }

    // Moves every position `shift` bytes back, after the window's bytes moved that far towards its
    // start; positions that fell off the start are forgotten. The links are steps back, each in
    // the ring slot of its position, so a shift of whole rings leaves them as they are.
    // REQUIRES: shift is a multiple of the link ring's length.
    void Rebase(std::uint32_t shift) {
        // The 3-byte heads follow the 4-byte ones in the same memory.
        ShiftStoredPositions(heads_, (std::size_t{1} << bits_) + (std::size_t{1} << bits3_), kBase,
                             shift);
    }

    // Whether the tables have their largest sizes, as for every window over 16 KiB (every block
    // of a stream past its first 16 KiB). The parsers then run the searches compiled for those
    // sizes, with the hash widths and the link mask as constants.
    bool HasLargestTables() const {
        return bits_ == kMaxHashBits && bits3_ == kMaxHash3Bits && linkMask_ == kMaxLinks - 1;
    }

    // Adds positions [first, last) to their chains. REQUIRES: last + 3 <= the window's length;
    // positions are inserted in increasing order, each once; kLargest only if HasLargestTables().
    // The fields are copied to locals first: the tables' stores could otherwise alias them and
    // force a reload per position.
    template <bool kLargest>
    VELMOR_CORE_INLINE void InsertRange(std::uint32_t first, std::uint32_t last) {
        const std::uint8_t* const window = window_;
        std::uint32_t* const heads = heads_;
        std::uint32_t* const heads3 = heads3_;
        std::uint16_t* const links = links_;
        const unsigned bits = Bits<kLargest>();
        const unsigned bits3 = Bits3<kLargest>();
        const std::uint32_t linkMask = LinkMask<kLargest>();
        for (std::uint32_t position = first; position < last; ++position) {
            const std::uint32_t word = Load32(window + position);
            const std::uint32_t stored = position + kBase;
            std::uint32_t& head = heads[HashWord4(word, bits)];
            links[position & linkMask] = LinkTo(stored, head);
            head = stored;
            heads3[HashWord3(word, bits3)] = stored;
        }
    }

    // Passes over positions [first, last) without indexing them: no search will start there.
    // Their links are set to kNotIndexed, so that the chain switch (RarerShift), which reads the
    // links of positions inside an earlier match, never moves to one of them, and so that what it
    // reads never depends on what the memory held before. REQUIRES: as InsertRange.
    template <bool kLargest>
    VELMOR_CORE_INLINE void SkipRange(std::uint32_t first, std::uint32_t last) {
        // The ring's slots for [first, last) are one run, or two where it wraps; a range longer
        // than the ring marks all of it.
        const std::uint32_t linkMask = LinkMask<kLargest>();
        const std::uint32_t start = first & linkMask;
        const std::uint32_t count = std::min(last - first, linkMask + 1);
        const std::uint32_t beforeWrap = std::min(count, linkMask + 1 - start);
        std::fill_n(links_ + start, beforeWrap, kNotIndexed);
        std::fill_n(links_, count - beforeWrap, kNotIndexed);
    }

    // Asks the processor to fetch the chain head of `position` ahead of its search: the search
    // waits on memory more than on instructions.
    template <bool kLargest>
    VELMOR_CORE_INLINE void Prefetch(std::uint32_t position) const {
#if defined(__GNUC__)
        __builtin_prefetch(&heads_[Hash4(window_ + position, Bits<kLargest>())]);
#else
        static_cast<void>(position);
#endif
    }

    // The longest match for `position` among at most `depth` candidates, no longer than `limit`;
    // the search ends at the first match of niceLength or more. Without a match of 4 or more, the
    // last position with the same 3 bytes, when it is at most maxDistanceOf3 back. Then inserts
    // `position`, with the hashes and heads the search has already read. On return `depth` holds
    // the candidates the search had left.
    // REQUIRES: 4 <= limit <= 258 and position + limit <= the window's length; every position
    // before `position` that will be searched from is inserted, `position` itself not yet;
    // kLargest only if HasLargestTables().
    //
    // The walk starts on the chain of the first four bytes. Each time it finds a longer match it
    // may move to the chain of four bytes further inside that match (at `shift`), reading each
    // link there as the candidate `shift` bytes before it: every longer match also holds those
    // bytes at that offset, so no candidate that could be longer is lost, and a string from the
    // middle or end of a match is usually much rarer than its start (on text, the start is a
    // common word, the end spans into the next one). Of a few offsets the one whose next
    // candidate lies farthest back is taken.
    template <bool kLargest>
    VELMOR_CORE_INLINE Match FindAndInsert(std::uint32_t position, unsigned limit, unsigned& depth,
                                           unsigned niceLength, unsigned maxDistanceOf3) {
        const std::uint8_t* const window = window_;
        const std::uint16_t* const links = links_;
        const std::uint8_t* current = window + position;
        const std::uint32_t stored = position + kBase;
        const std::uint32_t lowest = stored - maxDistance_;
        // A candidate must lie inside the window as well as within reach.
        const std::uint32_t floor = lowest > kBase ? lowest : kBase;
        const std::uint32_t first4 = Load32(current);
        std::uint32_t& head = heads_[HashWord4(first4, Bits<kLargest>())];
        std::uint32_t& head3 = heads3_[HashWord3(first4, Bits3<kLargest>())];
        const std::uint32_t newest = head;
        const std::uint32_t newest3 = head3;
        Match best;
        unsigned bestLength = 3;
        std::uint32_t shift = 0;
        // What the walk tests each chain entry with, changed only when a longer match turns up:
        // entries below `reachable` are out of reach; a candidate must hold `wanted`, the four
        // bytes that end one past the best length so far (this rejects most candidates with one
        // load), at address `probe` + entry. The address is kept as an integer because
        // `probe` alone lies before the window.
        std::uint32_t reachable = floor;
        std::uint32_t wanted = first4;
        std::uintptr_t probe = reinterpret_cast<std::uintptr_t>(window) - kBase;
        // The chain entry being read; the candidate is `shift` bytes before it.
        std::uint32_t entry = newest;
        unsigned left = depth;
        while (entry >= reachable && left != 0) {
            if (Load32(reinterpret_cast<const std::uint8_t*>(probe + entry)) == wanted) {
                const std::uint32_t candidate = entry - shift;
                const std::uint8_t* earlier = window + (candidate - kBase);
                if (Load32(earlier) == first4) {
                    const unsigned length = 4 + CommonLength(earlier + 4, current + 4, limit - 4);
                    if (length > bestLength) {
                        bestLength = length;
                        best = {length, stored - candidate};
                        if (length >= niceLength || length == limit) break;
                        // The last candidate needs no next chain; a match of four bytes has no
                        // other offset to move to.
                        if (left > 1 && length > 4) {
                            shift = RarerShift<kLargest>(candidate, stored, length, shift);
                            entry = candidate + shift;
                            reachable = floor + shift;
                        }
                        wanted = Load32(current + bestLength - 3);
                        probe = reinterpret_cast<std::uintptr_t>(window) + (bestLength - 3) -
                                kBase - shift;
                    }
                }
            }
            if (--left == 0) break;
            // A chain's end is a step beyond every reach (LinkTo), so it needs no test here.
            entry -= links[entry & LinkMask<kLargest>()];
        }
        depth = left;
        if (best.length == 0) {
            const std::uint32_t near =
                maxDistanceOf3 < maxDistance_ ? maxDistanceOf3 : maxDistance_;
            if (newest3 >= stored - near) {
                const std::uint8_t* earlier = window + (newest3 - kBase);
                if (earlier[0] == current[0] && earlier[1] == current[1] &&
                    earlier[2] == current[2]) {
                    best = {3 + CommonLength(earlier + 3, current + 3, limit - 3),
                            stored - newest3};
                }
            }
        }
        links_[position & LinkMask<kLargest>()] = LinkTo(stored, newest);
        head = stored;
        head3 = stored;
        return best;
    }

  private:
    // The link of a position passed over without indexing (SkipRange); every real link is 1 or
    // more.
    static constexpr std::uint16_t kNotIndexed = 0;

    // The offset into the match of `length` bytes at `candidate` whose chain to follow next: of
    // the current one, the last four bytes of the match, and the ones a half and three quarters
    // in, the one whose next older entry is farthest back (or has none: then no longer match
    // exists). Offsets stay below the match's distance, so their positions were passed already:
    // inserted, or skipped with the shortest step (kNotIndexed), which is never the farthest,
    // since the current offset's entry is always an inserted one.
    template <bool kLargest>
    VELMOR_CORE_INLINE std::uint32_t RarerShift(std::uint32_t candidate, std::uint32_t stored,
                                                unsigned length, std::uint32_t shift) const {
        std::uint32_t last = length - 4;
        if (last >= stored - candidate) last = stored - candidate - 1;
        const std::uint32_t offsets[3] = {last, last / 2, last / 4 * 3};
        const std::uint32_t linkMask = LinkMask<kLargest>();
        // A chain's end is the longest step (LinkTo); ties keep the earlier offset. Selected
        // without branches: which offset wins is data the processor cannot predict.
        const auto reach = [&](std::uint32_t offset) {
            return std::uint32_t{links_[(candidate + offset) & linkMask]};
        };
        std::uint32_t chosen = shift;
        std::uint32_t farthest = reach(shift);
        for (std::uint32_t offset : offsets) {
            const std::uint32_t step = reach(offset);
            const bool farther = step > farthest;
            chosen = farther ? offset : chosen;
            farthest = farther ? step : farthest;
        }
        return chosen;
    }

    template <bool kLargest>
    unsigned Bits() const {
        return kLargest ? kMaxHashBits : bits_;
    }
    template <bool kLargest>
    unsigned Bits3() const {
        return kLargest ? kMaxHash3Bits : bits3_;
    }
    template <bool kLargest>
    std::uint32_t LinkMask() const {
        return kLargest ? kMaxLinks - 1 : linkMask_;
    }

    // The link from `stored` back to the chain's previous entry, at most 0xFFFF: a head that is
    // empty or too far back for a link gives that longest step, which lands before every
    // position's reach (at most 32 KiB back) and so ends the walk, and never before 0, since
    // every entry is at least kBase.
    static std::uint16_t LinkTo(std::uint32_t stored, std::uint32_t head) {
        const std::uint32_t step = stored - head;
        return step > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(step);
    }

    static std::size_t LinkCount(std::size_t windowLength) {
        std::size_t count = 256;
        while (count < kMaxLinks && count < windowLength) count *= 2;
        return count;
    }

    const std::uint8_t* window_ = nullptr;
    unsigned maxDistance_ = 0;
    unsigned bits_ = 0;
    unsigned bits3_ = 0;
    std::uint32_t linkMask_ = 0;
    std::uint32_t* heads_ = nullptr;
    std::uint32_t* heads3_ = nullptr;
    std::uint16_t* links_ = nullptr;
};

}  // namespace velmor::core
