// The parsers: each walks one block, finds matches through its match finder and writes literals
// and matches into a SequenceBuffer, until the block ends or the buffer is full; the caller then
// writes the piece and calls again with the same state to go on. Where the pieces end does not
// change the parse. Matches never reach before the window's start or past the block's end, reach
// back at most the finder's maximum distance, and are 3 to 258 bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HashChainFinder.h"
#include "HashTableFinder.h"
#include "LevelParameters.h"
#include "Sequences.h"

namespace velmor::core {

// What a parser works on: the window, the block's first byte and its end (window indexes), and
// where the history worth indexing starts.
struct ParseRange {
    const std::uint8_t* window;
    std::uint32_t historyStart;  // the first position to index: at most maxDistance before start
    std::uint32_t start;
    std::uint32_t end;
};

// How deep the lazy parser searches: at its level's usual depth while few searches use all of it,
// at the full depth while many do. On text of a few repeated words nearly every search runs to
// the usual depth, and only the full one keeps it as small as zlib's output; on real files few
// searches do, and they run at the usual depth. Judged per kWindow searches by how many examined
// at least the usual depth's candidates, whichever depth they ran at, so that the deeper search
// does not judge itself unneeded. A block starts at the full depth.
class SearchEffort {
  public:
    static constexpr unsigned kWindow = 4096;
    // Deeper while more than this share of a window's searches reach the usual depth.
    static constexpr unsigned kDeepPerWindow = kWindow / 4;

    unsigned Depth(const LevelParameters& level) const {
        return deep_ ? level.maxDepth : level.usualDepth;
    }
    // A search that examined `examined` candidates.
    void Observe(const LevelParameters& level, unsigned examined) {
        if (examined >= level.usualDepth) ++reaching_;
        if (++searches_ != kWindow) return;
        deep_ = reaching_ > kDeepPerWindow;
        searches_ = 0;
        reaching_ = 0;
    }

  private:
    bool deep_ = true;
    unsigned searches_ = 0;
    unsigned reaching_ = 0;
};

// Where a parse stands between pieces.
struct ParseState {
    explicit ParseState(const ParseRange& range)
        : position(range.start), indexed(range.historyStart) {}
    bool Done(const ParseRange& range) const { return position >= range.end; }
    // Where indexing goes on when more data follows the range: the first position not given to
    // the finder, the range's last three (too close to its end to hash) included.
    std::uint32_t IndexedUpTo(const ParseRange& range) const {
        const std::uint32_t hashable = range.end >= 3 ? range.end - 3 : 0;
        return indexed < hashable ? indexed : hashable;
    }

    std::uint32_t position;  // the next byte to parse
    std::uint32_t indexed;   // the first position not yet given to the finder
    unsigned misses = 0;     // literals in a row
    SearchEffort effort;     // the lazy parser's
};

// REQUIRES (each): the finder has begun on this window; nothing inserted yet but what earlier
// calls with this state inserted; the buffer has begun, empty.
void ParseGreedyTable(const ParseRange& range, HashTableFinder& finder, ParseState& state,
                      SequenceBuffer& out);
void ParseGreedyChain(const ParseRange& range, const LevelParameters& level,
                      HashChainFinder& finder, ParseState& state, SequenceBuffer& out);
// `minLength`: shorter matches are not taken (6 for Z_FILTERED, which keeps only matches that
// beat the literals of filtered data such as image rows; 3 otherwise).
void ParseLazyChain(const ParseRange& range, const LevelParameters& level, unsigned minLength,
                    HashChainFinder& finder, ParseState& state, SequenceBuffer& out);

}  // namespace velmor::core
