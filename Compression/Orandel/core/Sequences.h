// The parsers' output: literals and matches as 32-bit codes in one array, and the symbol indexes
// where the block splitter starts a new deflate block. The array holds a piece of a block: once it
// is full the parser stops, the piece is written as deflate blocks and the parse goes on in the
// emptied array, so the working memory is bounded whatever the block's length (as zlib ends a
// block when its symbol buffer fills).
//
// A code is a literal byte (bit 31 clear) or a match: bit 31 set, length - 3 in bits 15..22 and
// distance - 1 in bits 0..14.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BlockSplitter.h"

namespace velmor::core {

constexpr std::uint32_t kMatchFlag = 1u << 31;

inline bool IsMatch(std::uint32_t code) { return (code & kMatchFlag) != 0; }
inline unsigned MatchLengthOf(std::uint32_t code) { return ((code >> 15) & 0xFF) + 3; }
inline unsigned MatchDistanceOf(std::uint32_t code) { return (code & 0x7FFF) + 1; }

class SequenceBuffer {
  public:
    // The symbols a piece collects before the parser stops: 32 Ki codes (128 KiB) cover 64 KiB to
    // several hundred KiB of input, and a dynamic block header per piece costs under 0.1%.
    static constexpr std::size_t kPieceSymbols = 32768;
    // The most symbols one parser step adds after the buffer was found not yet full: a lazy run of
    // literals (each step a longer match, so under 256) and its match, or a skip of literals.
    static constexpr std::size_t kStepSymbols = 512;

    // The codes a piece of a block of `length` bytes needs room for.
    static std::size_t CapacityFor(std::size_t length) {
        return length < kPieceSymbols ? length : kPieceSymbols + kStepSymbols;
    }
    // The most split points of a piece of `symbols` symbols (each block has at least
    // kMinBlockLength of them), the end included.
    static std::size_t MaxSplitsFor(std::size_t symbols) {
        return symbols / BlockSplitter::kMinBlockLength + 2;
    }
    // The most pieces a block of `length` bytes is written in (each symbol at least one byte).
    static std::size_t MaxPiecesFor(std::size_t length) { return length / kPieceSymbols + 1; }

    // Starts a piece. REQUIRES: `codes` has room for CapacityFor(block length) codes; `splits`
    // for MaxSplitsFor(that many).
    void Begin(std::uint32_t* codes, std::uint32_t* splits) {
        codes_ = codes;
        splits_ = splits;
        count_ = 0;
        splitCount_ = 0;
        splitter_.Begin();
    }

    // Whether the parser stops here and the piece is written.
    bool Full() const { return count_ >= kPieceSymbols; }

    void Literal(std::uint8_t byte) {
        codes_[count_++] = byte;
        Observe(BlockSplitter::LiteralCategory(byte));
    }
    // REQUIRES: 3 <= length <= 258, 1 <= distance <= 32768.
    void Match(unsigned length, unsigned distance) {
        codes_[count_++] = kMatchFlag | (length - 3) << 15 | (distance - 1);
        Observe(BlockSplitter::MatchCategory(length, distance));
    }

    // Closes the last block.
    void End() {
        if (count_ != 0) splits_[splitCount_++] = static_cast<std::uint32_t>(count_);
    }

    const std::uint32_t* Codes() const { return codes_; }
    std::size_t Count() const { return count_; }
    // The end index of each block, increasing; the last is Count().
    const std::uint32_t* Splits() const { return splits_; }
    std::size_t SplitCount() const { return splitCount_; }

  private:
    void Observe(unsigned category) {
        if (splitter_.Observe(category))
            splits_[splitCount_++] =
                static_cast<std::uint32_t>(count_ - BlockSplitter::kObservationLength);
    }

    std::uint32_t* codes_ = nullptr;
    std::uint32_t* splits_ = nullptr;
    std::size_t count_ = 0;
    std::size_t splitCount_ = 0;
    BlockSplitter splitter_;
};

}  // namespace velmor::core
