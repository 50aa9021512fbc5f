// The fastest levels through ISA-L's isal_deflate, where the build found ISA-L (VELMOR_HAVE_ISAL):
// the history is given with isal_deflate_set_dict, non-final blocks end with a sync flush (an empty
// stored block after alignment) and the final one with end_of_stream. ISA-L's own level is chosen
// per zlib level by measured size and speed (IsalLevelFor), and serves every block of that level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeflateCore.h"

namespace velmor::core {

// The ISA-L level that serves zlib level `level` with default strategy, or -1 for our own code.
int IsalLevelFor(int level);

// Bytes CompressWithIsal needs (0 without ISA-L).
std::size_t IsalMemory();

// Compresses the block after `historyLength` bytes of history (<= 32768) into `output`; answers
// the bytes written, or 0 when ISA-L needed more than `capacity` or failed (the caller then uses
// its own code). REQUIRES: memory holds IsalMemory() bytes, 64-aligned; blockLength > 0;
// IsalLevelFor(level) >= 0.
std::size_t CompressWithIsal(void* memory, const std::uint8_t* window, std::size_t historyLength,
                             std::size_t blockLength, int level, int windowBits, BlockEnding ending,
                             std::uint8_t* output, std::size_t capacity);

}  // namespace velmor::core
