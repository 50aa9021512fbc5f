// The parse of a block by its level's parser, written piece after piece: the parser fills a
// sequence buffer, the block writer writes it as deflate blocks, and the parse goes on in the
// emptied buffer until the block ends. Shared by the core that compresses each block afresh and
// the one that goes on from the previous block of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeflateCore.h"
#include "HashChainFinder.h"
#include "HashTableFinder.h"
#include "LevelParameters.h"
#include "Parsers.h"

namespace velmor::core {

// The finder the level's parser uses; the other may be null.
struct Finders {
    HashTableFinder* table;
    HashChainFinder* chain;
};

// Where a piece's symbols and split points go: SequenceBuffer::CapacityFor(block length) codes
// and MaxSplitsFor(that many) split points.
struct PieceMemory {
    std::uint32_t* codes;
    std::uint32_t* splits;
};

// Writes the block range.start..range.end, ending as `ending` says; answers the bytes written.
// `minLength`: the shortest match taken (Parsers.h). REQUIRES: the level's finder has begun on
// range.window, with what `state` says is indexed; output has Bound(block length) bytes.
std::size_t ParseAndWrite(const ParseRange& range, const LevelParameters& level, unsigned minLength,
                          Finders finders, ParseState& state, PieceMemory memory,
                          BlockEnding ending, std::uint8_t* output);

}  // namespace velmor::core
