#include "Parsers.h"

namespace velmor::core {
namespace {

constexpr unsigned kMaxMatch = 258;

unsigned Limit(std::uint32_t position, std::uint32_t end) {
    const std::uint32_t left = end - position;
    return left < kMaxMatch ? left : kMaxMatch;
}

unsigned FloorLog2(unsigned value) { return 31u - static_cast<unsigned>(__builtin_clz(value)); }

// Where indexing up to `until` stops: positions below end - 3 have the 4 bytes a hash reads.
std::uint32_t HashableUpTo(std::uint32_t until, std::uint32_t end) {
    const std::uint32_t last = end >= 4 ? end - 3 : 0;
    return until < last ? until : last;
}

// Indexes positions up to (not including) `until`, skipping those too close to the end to hash.
template <bool kLargest>
VELMOR_CORE_INLINE void InsertUpTo(HashChainFinder& finder, std::uint32_t& next,
                                   std::uint32_t until, std::uint32_t end) {
    const std::uint32_t stop = HashableUpTo(until, end);
    if (next < stop) finder.InsertRange<kLargest>(next, stop);
    if (next < until) next = until;
}

// Passes over positions up to (not including) `until` without indexing them.
template <bool kLargest>
VELMOR_CORE_INLINE void SkipUpTo(HashChainFinder& finder, std::uint32_t& next, std::uint32_t until,
                                 std::uint32_t end) {
    const std::uint32_t stop = HashableUpTo(until, end);
    if (next < stop) finder.SkipRange<kLargest>(next, stop);
    if (next < until) next = until;
}

// Asks for the chain head of `at` ahead of its search, when `at` has the 4 bytes a hash reads.
template <bool kLargest>
VELMOR_CORE_INLINE void PrefetchIfHashable(const HashChainFinder& finder, std::uint32_t at,
                                           std::uint32_t end) {
    if (at + 4 <= end) finder.Prefetch<kLargest>(at);
}

// Inside a match of the longest length only this many positions at either end are indexed. The
// bytes between repeat those a distance back, which stay indexed: a later search finds them
// there, farther back. Runs and repeated rows (flat images, tables of zeros) are made of such
// matches one after another, and indexing every position of them was most of their cost.
constexpr unsigned kIndexedAtMatchEnds = 64;

// Indexes what a match from `position` to `matchEnd` leaves, from `next` on.
template <bool kLargest>
VELMOR_CORE_INLINE void IndexMatch(HashChainFinder& finder, std::uint32_t& next,
                                   std::uint32_t matchEnd, unsigned length, std::uint32_t end) {
    if (length == kMaxMatch && next + 2 * kIndexedAtMatchEnds < matchEnd) {
        InsertUpTo<kLargest>(finder, next, next + kIndexedAtMatchEnds, end);
        SkipUpTo<kLargest>(finder, next, matchEnd - kIndexedAtMatchEnds, end);
    }
    InsertUpTo<kLargest>(finder, next, matchEnd, end);
}

// After this many literals in a row the data is taken for incompressible: the parser then
// searches only every (1 + misses / kMissesPerStep)-th position, indexing none of those it skips,
// until a match turns up. Random data costs a quarter of the searches then, while text and
// binaries almost never go 128 bytes without a match; what it loses there is a few matches in
// stretches that end up stored or nearly so anyway.
constexpr unsigned kMissesPerStep = 128;

// The longest skip: one step then adds a bounded number of literals (SequenceBuffer's
// kStepSymbols). Reached only after 32 Ki misses, beyond 16 MiB of random data.
constexpr unsigned kMaxSkip = 256;

// Writes the literals a skip passes over; answers the new position.
std::uint32_t SkipLiterals(const std::uint8_t* window, std::uint32_t position, unsigned misses,
                           std::uint32_t end, SequenceBuffer& out) {
    unsigned skip = misses / kMissesPerStep;
    if (skip > kMaxSkip) skip = kMaxSkip;
    if (skip > end - position) skip = end - position;
    for (; skip != 0; --skip) out.Literal(window[position++]);
    return position;
}

// Whether deferring `current` by one literal for `next` (one position later) pays. A longer
// match pays when the extra length outweighs the larger distance: each byte of length saves a
// literal of about 4 to 8 bits, each doubling of distance costs about a bit.
bool NextIsBetter(const Match& current, const Match& next) {
    if (next.length <= current.length) return false;
    const int lengthGain = static_cast<int>(next.length - current.length) * 4;
    const int distanceCost =
        static_cast<int>(FloorLog2(next.distance)) - static_cast<int>(FloorLog2(current.distance));
    return lengthGain > distanceCost;
}

// The last bytes, too few to hash, as literals; once the parse has reached them.
void EndWithLiterals(const ParseRange& range, std::uint32_t& position, SequenceBuffer& out) {
    if (position + 4 <= range.end) return;
    for (; position < range.end; ++position) out.Literal(range.window[position]);
}

}  // namespace

void ParseGreedyTable(const ParseRange& range, HashTableFinder& finder, ParseState& state,
                      SequenceBuffer& out) {
    const std::uint8_t* window = range.window;
    const std::uint32_t historyEnd = HashableUpTo(range.start, range.end);
    if (state.indexed < historyEnd) finder.InsertRange(state.indexed, historyEnd);
    if (state.indexed < range.start) state.indexed = range.start;
    std::uint32_t position = state.position;
    while (position + 4 <= range.end && !out.Full()) {
        const Match match = finder.FindAndInsert(position, Limit(position, range.end));
        if (match.length != 0) {
            out.Match(match.length, match.distance);
            // The positions inside the match are indexed too: what follows a repeated phrase is
            // often found again after a later repetition of it.
            const std::uint32_t matchEnd = position + match.length;
            const std::uint32_t last = matchEnd + 3 <= range.end ? matchEnd : range.end - 3;
            if (position + 1 < last) finder.InsertRange(position + 1, last);
            position = matchEnd;
        } else {
            out.Literal(window[position]);
            ++position;
        }
    }
    EndWithLiterals(range, position, out);
    state.position = position;
    // Every position before the parse's is in the table, but for the block's last three.
    state.indexed = position;
}

namespace {

// The chain parsers' bodies, compiled once for the largest tables and once for tables sized to a
// small window (HashChainFinder::HasLargestTables).
template <bool kLargest>
void GreedyChain(const ParseRange& range, const LevelParameters& level, HashChainFinder& finder,
                 ParseState& state, SequenceBuffer& out) {
    const std::uint8_t* window = range.window;
    std::uint32_t next = state.indexed;
    InsertUpTo<kLargest>(finder, next, range.start, range.end);
    std::uint32_t position = state.position;
    unsigned misses = state.misses;
    while (position + 4 <= range.end && !out.Full()) {
        unsigned depth = level.maxDepth;
        const Match match = finder.FindAndInsert<kLargest>(
            position, Limit(position, range.end), depth, level.niceLength, level.maxDistanceOf3);
        next = position + 1;
        if (match.length != 0) {
            // The next search starts at the match's end: fetch its chain head while the match's
            // positions are inserted.
            PrefetchIfHashable<kLargest>(finder, position + match.length, range.end);
            out.Match(match.length, match.distance);
            position += match.length;
            misses = 0;
        } else {
            out.Literal(window[position]);
            ++position;
            position = SkipLiterals(window, position, ++misses, range.end, out);
            SkipUpTo<kLargest>(finder, next, position, range.end);
            continue;
        }
        IndexMatch<kLargest>(finder, next, position, match.length, range.end);
    }
    EndWithLiterals(range, position, out);
    state.position = position;
    state.indexed = next;
    state.misses = misses;
}

template <bool kLargest>
void LazyChain(const ParseRange& range, const LevelParameters& level, unsigned minLength,
               HashChainFinder& finder, ParseState& state, SequenceBuffer& out) {
    const std::uint8_t* window = range.window;
    std::uint32_t next = state.indexed;
    InsertUpTo<kLargest>(finder, next, range.start, range.end);
    std::uint32_t position = state.position;
    unsigned misses = state.misses;
    while (position + 4 <= range.end && !out.Full()) {
        const unsigned depth = state.effort.Depth(level);
        // The lazy step's chain head is fetched while this position is searched.
        PrefetchIfHashable<kLargest>(finder, position + 1, range.end);
        unsigned left = depth;
        Match current = finder.FindAndInsert<kLargest>(position, Limit(position, range.end), left,
                                                       level.niceLength, level.maxDistanceOf3);
        state.effort.Observe(level, depth - left);
        next = position + 1;
        if (current.length < minLength) current.length = 0;
        if (current.length == 0) {
            out.Literal(window[position]);
            ++position;
            position = SkipLiterals(window, position, ++misses, range.end, out);
            SkipUpTo<kLargest>(finder, next, position, range.end);
            continue;
        }
        misses = 0;
        // The search after the match starts at its end: fetch that chain head now, while the
        // lazy step and the match's insertion run.
        PrefetchIfHashable<kLargest>(finder, position + current.length, range.end);
        // Look one position further while the match is short enough to be beaten, a quarter as
        // deep (see LevelParameters.cpp).
        while (current.length < level.lazyLength && position + 5 <= range.end) {
            unsigned lazyDepth = depth >= 4 ? depth / 4 : 1;
            Match following =
                finder.FindAndInsert<kLargest>(position + 1, Limit(position + 1, range.end),
                                               lazyDepth, level.niceLength, level.maxDistanceOf3);
            next = position + 2;
            if (following.length < minLength || !NextIsBetter(current, following)) break;
            out.Literal(window[position]);
            ++position;
            current = following;
        }
        out.Match(current.length, current.distance);
        position += current.length;
        IndexMatch<kLargest>(finder, next, position, current.length, range.end);
    }
    EndWithLiterals(range, position, out);
    state.position = position;
    state.indexed = next;
    state.misses = misses;
}

}  // namespace

void ParseGreedyChain(const ParseRange& range, const LevelParameters& level,
                      HashChainFinder& finder, ParseState& state, SequenceBuffer& out) {
    if (finder.HasLargestTables()) {
        GreedyChain<true>(range, level, finder, state, out);
    } else {
        GreedyChain<false>(range, level, finder, state, out);
    }
}

void ParseLazyChain(const ParseRange& range, const LevelParameters& level, unsigned minLength,
                    HashChainFinder& finder, ParseState& state, SequenceBuffer& out) {
    if (finder.HasLargestTables()) {
        LazyChain<true>(range, level, minLength, finder, state, out);
    } else {
        LazyChain<false>(range, level, minLength, finder, state, out);
    }
}

}  // namespace velmor::core
