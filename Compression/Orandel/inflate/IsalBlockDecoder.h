// Decodes one whole deflate block with ISA-L. The block's header is marked final in the decoder's
// copy of its first bits, so ISA-L stops exactly where the block ends and the caller learns the
// boundary of the next one; the block's real final flag is the caller's to keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BlockBoundary.h"

namespace velmor::inflater {

// Where a block's output goes: the host's buffer first, then the stream's own spare buffer.
struct BlockOutput {
    std::uint8_t* host = nullptr;
    std::size_t hostSpace = 0;
    std::uint8_t* spare = nullptr;
    std::size_t spareSpace = 0;
};

struct DecodedBlock {
    std::size_t inputUsed = 0;   // whole bytes taken from the input, the last perhaps in part
    BlockBoundary next;          // the unread bits of the last byte taken
    std::size_t hostBytes = 0;   // output written to the host's buffer
    std::size_t spareBytes = 0;  // output written to the spare buffer after it
};

class CIsalBlockDecoder {
  public:
    // Whether this build decodes with ISA-L at all.
    static bool Available();

    CIsalBlockDecoder();
    ~CIsalBlockDecoder();
    bool Ready() const;
    CIsalBlockDecoder(const CIsalBlockDecoder&) = delete;
    CIsalBlockDecoder& operator=(const CIsalBlockDecoder&) = delete;

    enum class Outcome { Decoded, NeedsInput, NeedsOutput, Refused };

    // Decodes the block that starts at `boundary` and whose input continues at `input`, with
    // `window` (up to 32 KiB) as the output before it. Decoded when the whole block was decoded
    // within the input and both outputs; otherwise nothing the caller holds has changed apart from
    // the bytes written to the outputs.
    Outcome Decode(const BlockBoundary& boundary, const std::uint8_t* input, std::size_t available,
                   const std::uint8_t* window, std::size_t windowLength, const BlockOutput& output,
                   DecodedBlock* decoded);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmor::inflater
