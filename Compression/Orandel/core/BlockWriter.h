// Writes a block's literals and matches as deflate blocks: each stretch the splitter marked
// becomes a stored, fixed or dynamic block, whichever takes the fewest bits from where the
// stream stands, piece after piece of the block, and the data ends as the caller asked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BitWriter.h"
#include "DeflateCore.h"
#include "Sequences.h"

namespace velmor::core {

// The most bytes a BlockWriter writes for a block of `length` bytes, the 8 bytes of room the bit
// writer's word stores need included.
std::size_t WrittenBound(std::size_t length);

class BlockWriter {
  public:
    // Starts on a byte boundary. REQUIRES: output has WrittenBound(block length) bytes.
    explicit BlockWriter(std::uint8_t* output) : writer_(output) {}

    // Writes a piece's stretches (`bytes` is the piece's data, for stored blocks), the last with
    // BFINAL when `final`.
    void Write(const SequenceBuffer& piece, const std::uint8_t* bytes, bool final);
    // Ends the data as asked; answers the bytes written.
    std::size_t End(BlockEnding ending);

  private:
    BitWriter writer_;
    bool finalWritten_ = false;
};

}  // namespace velmor::core
