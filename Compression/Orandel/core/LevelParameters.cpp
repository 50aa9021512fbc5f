#include "LevelParameters.h"

namespace velmor::core {
namespace {

// One row per level, 1 to 9. The aim at every level is output no larger than zlib's at that
// level in well under half of its time, so each row trades against zlib's row of the same level
// (zlib looks at up to 4, 8, 32, 16, 32, 128, 256, 1024, 4096 candidates). The values were chosen
// with velmor_core_bench on the mixed corpus, in zlib mode's blocks.
//
// - Level 1 probes one hash-table slot per position: a 4-byte hash over 2^15 slots finds most of
//   what zlib's four-deep chains of 3-byte hashes find, at a fraction of the work. (Where ISA-L
//   is built in, it serves levels 1 and 2 instead; this row serves the Windows builds.)
// - Levels 2 and 3 take the longest match from short chains. Because chains hold 4-byte hashes,
//   nearly every candidate is a real one of at least 4 bytes, so six or twelve candidates go as
//   far as zlib's eight or thirty-two 3-byte ones.
// - Levels 4 to 9 parse lazily. The depth grows per level as zlib's does, a third to a half of
//   zlib's at 6 and up: the deeper half of zlib's chains finds little, and its cost is what makes
//   zlib's upper levels slow. At level 6, 48 candidates keep the output 0.3% below zlib's where 32
//   were 0.2% above it. niceLength ends searches that found a match long enough that a longer one
//   rarely pays for the search; it is 258 (never cut) at 8 and 9.
// - lazyLength: a match this long rarely loses to the next position's, so the lazy step is
//   skipped (zlib uses 4, 16, 16, 32, 128, 258 for its levels 4 to 9). goodLength: from this
//   length on the next position is searched at a quarter of the depth, else at half.
// - maxDistanceOf3: a 3-byte match farther than 512 bytes costs about as many bits as its three
//   literals in dynamic blocks, and taking it often hides a longer match at the next position;
//   dropping them gained 0.3% at the lazy levels (zlib drops them beyond 4096, which the greedy
//   levels keep: there the following position is not looked at anyway).
constexpr LevelParameters kLevels[9] = {
    //  parser               depth nice  lazy  good  far3
    {Parser::GreedyTable, 1, 32, 0, 0, 4096},     // 1
    {Parser::GreedyChain, 6, 24, 0, 0, 4096},     // 2
    {Parser::GreedyChain, 12, 48, 0, 0, 4096},    // 3
    {Parser::LazyChain, 16, 32, 8, 8, 512},       // 4
    {Parser::LazyChain, 32, 64, 16, 8, 512},      // 5
    {Parser::LazyChain, 48, 64, 16, 4, 512},      // 6
    {Parser::LazyChain, 128, 192, 64, 16, 512},   // 7
    {Parser::LazyChain, 384, 258, 258, 32, 512},  // 8
    {Parser::LazyChain, 512, 258, 258, 32, 512},  // 9
};

}  // namespace

const LevelParameters& ParametersOf(int level) { return kLevels[level - 1]; }

}  // namespace velmor::core
