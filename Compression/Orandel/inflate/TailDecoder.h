// zlib's decoding of what ISA-L leaves at the end of a call's input. ISA-L decodes some symbols a
// few at a time and rolls the whole group back when the input ends inside it, so its bit buffer
// may still hold complete symbols that zlib, given the same input, decodes before it returns. This
// decoder puts a zlib stream where ISA-L stands (the block's header read again from the block's
// start, the window, the bits ISA-L holds) and decodes those symbols; ISA-L later decodes them
// again into scratch.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "BlockBoundary.h"

namespace velmor::inflater {

class CTailDecoder {
  public:
    CTailDecoder();
    ~CTailDecoder();
    CTailDecoder(const CTailDecoder&) = delete;
    CTailDecoder& operator=(const CTailDecoder&) = delete;

    bool Ready() const { return ready_; }

    // Where ISA-L stands: inside the block whose header starts at `boundary` and continues at
    // `blockInput`, with `window` the output so far and `heldCount` bits held, lowest first.
    struct Place {
        BlockBoundary boundary;
        const std::uint8_t* blockInput = nullptr;
        std::size_t blockInputLength = 0;
        const std::uint8_t* window = nullptr;
        std::size_t windowLength = 0;
        std::uint64_t heldBits = 0;
        unsigned heldCount = 0;
    };
    // The bytes zlib writes to `output` from the held bits, or -1 when zlib finds them damaged or
    // cannot be put there; `dataType` is zlib's data_type after them.
    long Decode(const Place& place, std::uint8_t* output, std::size_t space, int* dataType);

  private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace velmor::inflater
