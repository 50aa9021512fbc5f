// Decodes one deflate block with ISA-L, across as many calls as the block's input and output take.
// The block's header is marked final in the decoder's copy of its first bits, so ISA-L stops
// exactly where the block ends and the caller learns the boundary of the next one; the block's real
// final flag is the caller's to keep.
//
// The input a block has taken is what zlib's stream would have taken of the same bytes, or more
// only where zlib's stream would not read it in the calls it still has to answer; a finished block
// ends in the unread bits of the last byte it took, and the whole bytes ISA-L read beyond go back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BlockBoundary.h"

namespace velmor::inflater {

struct BlockProgress {
    std::size_t inputUsed = 0;    // whole bytes taken from the input, the last perhaps in part
    std::size_t outputBytes = 0;  // output written
    BlockBoundary next;           // when the block is finished: the unread bits of the last byte
};

class CIsalBlockDecoder {
  public:
    // Whether this build decodes with ISA-L at all.
    static bool Available();
    // A decoder, or null when it cannot be made.
    static std::unique_ptr<CIsalBlockDecoder> Make();

    ~CIsalBlockDecoder();
    CIsalBlockDecoder(const CIsalBlockDecoder&) = delete;
    CIsalBlockDecoder& operator=(const CIsalBlockDecoder&) = delete;

    enum class Outcome { Finished, NeedsInput, NeedsOutput, Refused };

    // Starts the block at `boundary`, with `window` (up to 32 KiB) as the output before it.
    bool Begin(const BlockBoundary& boundary, const std::uint8_t* window, std::size_t windowLength);
    // Decodes more of the started block. Finished once the block's last byte of output is written;
    // Refused when ISA-L finds the block damaged or stops where zlib could not take over, after
    // which the decoder holds nothing the caller may use until the next Begin.
    Outcome Run(const std::uint8_t* input, std::size_t available, std::uint8_t* output,
                std::size_t space, BlockProgress* progress);
    // The bits the decoder holds and has not decoded, lowest first.
    void Held(std::uint64_t* bits, unsigned* count) const;

  private:
    CIsalBlockDecoder();

    struct State;
    std::unique_ptr<State> state_;
    bool firstByteDue_ = false;  // the block starts with the next input byte, still to be marked
};

}  // namespace velmor::inflater
