// Decides where a block's symbol statistics change enough to start a new deflate block. It
// observes every symbol's category (literals by their top four bits; matches by length and
// distance class) and, every kObservationLength symbols, compares the latest observation's
// distribution with the current block's. A block of at least kMinBlockLength symbols ends where
// they differ by more than kSplitThreshold (the sum of absolute differences of the two
// distributions, 0 to 2): new Huffman codes then pay for their header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::core {

class BlockSplitter {
  public:
    // Every 512 symbols: often enough to find the edge of a run of other data within a few
    // hundred bytes, rarely enough that chance variation in 512 symbols over 22 categories (a
    // sum of about 0.15 on uniform data) stays far below the threshold.
    static constexpr unsigned kObservationLength = 512;
    // A new dynamic block costs 60 to 100 bytes of header; below a few thousand symbols that is
    // more than better-fitted codes save.
    static constexpr unsigned kMinBlockLength = 4096;
    static constexpr unsigned kCategories = 22;

    static unsigned LiteralCategory(std::uint8_t byte) { return byte >> 4; }
    static unsigned MatchCategory(unsigned length, unsigned distance) {
        return 16 + (length >= 9 ? 2u : length >= 5 ? 1u : 0u) + (distance > 512 ? 3u : 0u);
    }

    void Begin();
    // Counts one symbol; true when the symbols before the latest observation should end a block
    // (the caller splits kObservationLength symbols back).
    bool Observe(unsigned category) {
        ++observation_[category];
        if (--untilCheck_ != 0) return false;
        return EndObservation();
    }

  private:
    bool EndObservation();

    std::uint32_t observation_[kCategories];
    std::uint32_t block_[kCategories];
    std::uint32_t blockLength_ = 0;
    unsigned untilCheck_ = kObservationLength;
};

}  // namespace velmor::core
