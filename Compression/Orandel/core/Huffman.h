// Length-limited Huffman codes for the block writer.
#pragma once

#include <cstdint>

namespace velmor::core {

// Code lengths for symbols 0..count-1 from their frequencies, none longer than maxLength, and a
// complete code: at least two symbols get a length (symbols 0 and 1 are given one when fewer
// than two occur, as inflaters expect of deflate's trees). Unused symbols get 0.
//
// The frequencies are sorted by a counting sort, the optimal lengths come from an in-place
// construction over the sorted array (leaves and internal nodes share it, depths are derived in
// two passes), and lengths beyond maxLength are brought back while keeping the code complete.
// REQUIRES: count <= 320; 7 <= maxLength <= 15; 2^maxLength >= count.
void BuildCodeLengths(const std::uint32_t* frequencies, unsigned count, unsigned maxLength,
                      std::uint8_t* lengths);

// Canonical codes for the lengths, bit-reversed for a least-significant-bit-first writer.
void BuildCodes(const std::uint8_t* lengths, unsigned count, std::uint16_t* codes);

}  // namespace velmor::core
