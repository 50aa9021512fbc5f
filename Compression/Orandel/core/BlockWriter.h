// Writes a block's literals and matches as deflate blocks: each stretch the splitter marked
// becomes a stored, fixed or dynamic block, whichever takes the fewest bits from where the
// stream stands, and the data ends as the caller asked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeflateCore.h"
#include "Sequences.h"

namespace velmor::core {

// The most bytes WriteBlocks adds for a block of `length` bytes, the 8 bytes of room the bit
// writer's word stores need included.
std::size_t WrittenBound(std::size_t length);

// Writes the sequences (`bytes` is the block's data, for stored blocks) and the ending into
// `output`, starting on a byte boundary; answers the bytes written.
// REQUIRES: output has WrittenBound(block length) bytes.
std::size_t WriteBlocks(const SequenceBuffer& sequences, const std::uint8_t* bytes,
                        BlockEnding ending, std::uint8_t* output);

}  // namespace velmor::core
