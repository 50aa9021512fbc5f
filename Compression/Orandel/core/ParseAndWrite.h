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

// The two finders, of which a level's parser uses one.
struct Finders {
    HashTableFinder* table;
    HashChainFinder* chain;

    // Begins the finder `parser` uses on a window (HashChainFinder::Begin, HashTableFinder::Begin).
    void Begin(Parser parser, void* memory, const std::uint8_t* window, std::size_t windowLength,
               unsigned maxDistance) const {
        if (parser == Parser::GreedyTable) {
            table->Begin(memory, window, windowLength, maxDistance);
        } else {
            chain->Begin(memory, window, windowLength, maxDistance);
        }
    }
    // Rebases the finder `parser` uses (HashChainFinder::Rebase, HashTableFinder::Rebase).
    void Rebase(Parser parser, std::uint32_t shift) const {
        if (parser == Parser::GreedyTable) {
            table->Rebase(shift);
        } else {
            chain->Rebase(shift);
        }
    }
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
