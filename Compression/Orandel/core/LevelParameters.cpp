#include "LevelParameters.h"

namespace velmor::core {
namespace {

// One row per level, 1 to 9. The aim at every level is output no larger than zlib's at that
// level in well under half of its time, so each row trades against zlib's row of the same level
// (zlib looks at up to 4, 8, 32, 16, 32, 128, 256, 1024, 4096 candidates). The values were chosen
// with velmor_core_bench in zlib mode's blocks on the mixed corpus, C headers, shared libraries,
// documentation text and the tests' text and binary generators; the text of 24 words is the
// hardest for levels 6 and 7: every word starts hundreds of candidates.
//
// - Level 1 probes one hash-table slot per position: a 4-byte hash over 2^15 slots finds most of
//   what zlib's four-deep chains of 3-byte hashes find, at a fraction of the work, and a 3-byte
//   slot the short near matches of binaries (2% to 4% on shared libraries). Where ISA-L is built
//   in, ISA-L serves levels 1 and 2 (IsalBlock.h) and these rows only a block it could not
//   compress; they serve the Windows builds.
// - Levels 2 and 3 take the longest match from short chains. Because chains hold 4-byte hashes,
//   nearly every candidate is a real one of at least 4 bytes, so six or twelve candidates go as
//   far as zlib's eight or thirty-two 3-byte ones.
// - Levels 4 to 9 parse lazily. The depth counts candidates on the chains the finder moves
//   between (HashChainFinder::FindAndInsert), each a real 4-byte match, so it reaches further than
//   the same number of zlib's: 80 at level 6 is below zlib's 128 and still 0.4-0.6% smaller on
//   every input measured (64 lost 0.15% on the word text, 48 lost 1.7%); 160 at level 7 (128 lost
//   0.08% there). The deeper half of zlib's chains at 8 and 9 finds little, and its cost is
//   what makes zlib's upper levels slow. niceLength ends searches that found a match long enough
//   that a longer one rarely pays for the search; it is 258 (never cut) at 8 and 9.
// - usualDepth: levels 6, 8 and 9 search at half their depth while fewer than a quarter of the
//   searches would use more (SearchEffort in Parsers.h). Only text of few words needs the full
//   depth all along; on this machine's files level 6 then took 8% less time for 0.3% more output
//   (still 0.2% below zlib's), levels 8 and 9 6% to 7% less for 0.05%. Level 7 keeps its depth:
//   at 112 the word text was already 0.44% above zlib's; level 5's output grew 0.7% at 16.
// - lazyLength: a match this long rarely loses to the next position's, so the lazy step is
//   skipped (zlib uses 4, 16, 16, 32, 128, 258 for its levels 4 to 9). The lazy step searches the
//   next position at a quarter of the depth: what a deeper step finds rarely pays for it (levels
//   4 to 9 took 12% to 21% less time for 0.05% to 0.3% more output on the corpus, every test
//   piece still within the size rule), where zlib's own step runs at full depth below its
//   good_length.
// - maxDistanceOf3: a 3-byte match farther than 512 bytes costs about as many bits as its three
//   literals in dynamic blocks, and taking it often hides a longer match at the next position;
//   dropping them gained 0.3% at the lazy levels (zlib drops them beyond 4096, which the greedy
//   levels keep: there the following position is not looked at anyway).
constexpr LevelParameters kLevels[9] = {
    // 1: one probe of each table; nice/lazy/maxDistanceOf3 unused (3-byte matches reach 4096).
    {Parser::GreedyTable, 1, 1, 32, 0, 4096},
    // 2: six 4-byte candidates reach as far as zlib's eight 3-byte ones; 3-byte matches kept to
    //    zlib's 4096 bytes (greedy: no next position hides behind them).
    {Parser::GreedyChain, 6, 6, 24, 0, 4096},
    // 3: twice level 2's depth, 3% to 9% below zlib's level 3 everywhere measured.
    {Parser::GreedyChain, 12, 12, 48, 0, 4096},
    // 4: zlib's depth 16; lazy 8: the lazy step after every match shorter than 8.
    {Parser::LazyChain, 16, 16, 32, 8, 512},
    // 5: zlib's depth 32 and lazy 16.
    {Parser::LazyChain, 32, 32, 64, 16, 512},
    // 6: depth 80 (see above: 64 lost on the word text), 40 where that suffices; zlib's lazy 16.
    {Parser::LazyChain, 80, 40, 64, 16, 512},
    // 7: depth 160 (128 lost 0.08% on the word text); lazy 64 because the longer lazy length
    //    gains more than zlib's depth 256 would.
    {Parser::LazyChain, 160, 160, 192, 64, 512},
    // 8 and 9: lazy at every length, nice never cuts; depth 384 and 512 are 0.15% to 2% below
    //    zlib's 1024 and 4096 on every input measured, at a third of its time or less; half of
    //    them where that suffices.
    {Parser::LazyChain, 384, 192, 258, 258, 512},
    {Parser::LazyChain, 512, 256, 258, 258, 512},
};

}  // namespace

const LevelParameters& ParametersOf(int level) { return kLevels[level - 1]; }

}  // namespace velmor::core
