#include "LevelParameters.h"

namespace velmor::core {
namespace {

// One row per level, 1 to 9. The aim at every level is output no larger than zlib's at that
// level in well under half of its time, so each row trades against zlib's row of the same level
// (zlib looks at up to 4, 8, 32, 16, 32, 128, 256, 1024, 4096 candidates).
//
// - Level 1 probes one hash-table slot per position: a 4-byte hash over 2^15 slots finds most of
//   what zlib's four-deep chains of 3-byte hashes find, at a fraction of the work, and skipping
//   the positions inside matches keeps it fast on repetitive data.
// - Levels 2 and 3 take the longest match from short chains. Because chains hold 4-byte hashes,
//   every candidate is a real candidate of at least 4 bytes, so six or twelve candidates go as
//   far as zlib's eight or thirty-two 3-byte ones.
// - Levels 4 to 9 parse lazily. The depth doubles per level, as zlib's roughly does, from 16 to
//   512; beyond 512 the longer chains of level 9 found almost nothing on text and binaries
//   (zlib's 4096 is what makes its level 9 slow). niceLength grows with the depth so that long
//   searches are not cut short where they pay, and is 258 (never cut) at 8 and 9.
// - lazyLength: a match this long rarely loses to the next position's, so the lazy step is
//   skipped; zlib uses 4..258 for this, we take the same growth.
// - maxDistanceOf3: zlib drops length-3 matches farther than 4096 bytes; we allow 8192 at the
//   lazy levels, where the exact cost of the block decides little and the 3-byte table hits
//   mostly near ones anyway, and 4096 at the greedy levels, where a far 3-byte match often
//   hides a longer one at the next position.
constexpr LevelParameters kLevels[9] = {
    //  parser               depth nice  lazy  good  far3
    {Parser::GreedyTable, 1, 32, 0, 0, 4096},    // 1
    {Parser::GreedyChain, 6, 24, 0, 0, 4096},    // 2
    {Parser::GreedyChain, 12, 48, 0, 0, 4096},   // 3
    {Parser::LazyChain, 16, 32, 8, 8, 8192},     // 4
    {Parser::LazyChain, 32, 64, 16, 8, 8192},    // 5
    {Parser::LazyChain, 64, 128, 24, 8, 8192},  // 6
    {Parser::LazyChain, 128, 192, 64, 16, 8192},  // 7
    {Parser::LazyChain, 512, 258, 258, 32, 8192},  // 8
    {Parser::LazyChain, 1024, 258, 258, 32, 8192},  // 9
};

}  // namespace

const LevelParameters& ParametersOf(int level) { return kLevels[level - 1]; }

}  // namespace velmor::core
