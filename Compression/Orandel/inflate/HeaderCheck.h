// zlib's judgement of a block header. ISA-L accepts some code sets that zlib refuses (incomplete
// ones above all), so a dynamic block goes to ISA-L only after zlib has read its header without
// error; zlib's own stream then reports any refusal itself, at the call and with the message zlib
// gives.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "BlockBoundary.h"

namespace velmor::inflater {

class CHeaderCheck {
  public:
    enum class Verdict { Accepted, Refused, Incomplete };

    // The check's own raw stream allocates through the host's functions.
    CHeaderCheck(alloc_func zalloc, free_func zfree, voidpf opaque);
    ~CHeaderCheck();
    CHeaderCheck(const CHeaderCheck&) = delete;
    CHeaderCheck& operator=(const CHeaderCheck&) = delete;

    bool Ready() const { return ready_; }
    Verdict Check(const BlockBoundary& boundary, const std::uint8_t* input, std::size_t available);

  private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace velmor::inflater
