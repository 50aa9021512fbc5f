/*
 * Parses the range with the level's parser into pieces of sequences and writes each piece through
 * one BlockWriter, setting the final flag only on the last piece of a final block; the parsers
 * advance the shared ParseState until its Done ends the loop.
 */
#include "ParseAndWrite.h"

#include "BlockWriter.h"
#include "Sequences.h"

namespace velmor::core {

std::size_t ParseAndWrite(const ParseRange& range, const LevelParameters& level, unsigned minLength,
                          Finders finders, ParseState& state, PieceMemory memory,
                          BlockEnding ending, std::uint8_t* output) {
    BlockWriter writer(output);
    SequenceBuffer piece;
    const bool empty = range.start == range.end;
    // A do-while, so an empty range still makes one pass and writes one empty piece.
    do {
        // Taken before parsing, because parsing moves state.position and the writer is given the
        // window from the piece's first byte.
        const std::uint32_t pieceStart = state.position;
        piece.Begin(memory.codes, memory.splits);
        if (!empty) {
            switch (level.parser) {
                case Parser::GreedyTable:
                    ParseGreedyTable(range, *finders.table, state, piece);
                    break;
                case Parser::GreedyChain:
                    ParseGreedyChain(range, level, *finders.chain, state, piece);
                    break;
                case Parser::LazyChain:
                    ParseLazyChain(range, level, minLength, *finders.chain, state, piece);
                    break;
            }
        }
        piece.End();
        writer.Write(piece, range.window + pieceStart,
                     ending == BlockEnding::Final && state.Done(range));
    } while (!state.Done(range));
    return writer.End(ending);
}

}  // namespace velmor::core
