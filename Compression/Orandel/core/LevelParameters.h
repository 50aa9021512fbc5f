// What each compression level does: which match finder and parser it uses and how hard they look.
// The table and the reasons for its values are in LevelParameters.cpp.
#pragma once

namespace velmor::core {

enum class Parser {
    // One probe of a hash table per position, the first match taken; positions inside a match
    // are not indexed.
    GreedyTable,
    // Hash chains, the longest match at each position taken.
    GreedyChain,
    // Hash chains; a match is deferred when the next position has a better one.
    LazyChain,
};

struct LevelParameters {
    Parser parser;
    // Candidates at most examined per position (the chain depth).
    unsigned maxDepth;
    // The lazy parser's depth where few searches would use more (SearchEffort in Parsers.h);
    // maxDepth elsewhere.
    unsigned usualDepth;
    // A match this long ends the search: longer ones are rare and the search costs more than it
    // gains.
    unsigned niceLength;
    // Lazy parsing: a match this long is taken without looking at the next position, which is
    // otherwise searched with a quarter of the depth.
    unsigned lazyLength;
    // Length-3 matches farther than this are not taken: their distance codes cost more than the
    // three literals they replace, on most data.
    unsigned maxDistanceOf3;
};

// REQUIRES: 1 <= level <= 9.
const LevelParameters& ParametersOf(int level);

constexpr int kFilteredStrategy = 1;  // Z_FILTERED

// The shortest match the lazy parser takes: 6 under Z_FILTERED, which keeps only matches that
// beat the literals of filtered data such as image rows; 3 otherwise.
inline unsigned MinMatchLength(int strategy) { return strategy == kFilteredStrategy ? 6 : 3; }

}  // namespace velmor::core
