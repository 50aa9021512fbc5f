// What decoding takes beyond a stream's own state: ISA-L's decoder (87 KiB, made when a block first
// goes to ISA-L), zlib's header check, zlib's decoder of what ISA-L leaves at the end of the input,
// and a buffer to put a window together in or decode a small stream's first call into. Each thread
// keeps one set, made on first use and released when the thread ends, and a stream uses its
// calling thread's for the length of a call: a program that inflates many streams one after
// another allocates it once. A stream whose block runs on past its call takes the decoder with it
// until the block ends; the thread makes another when it next needs one.
#pragma once

#include <cstdint>
#include <memory>

#include "HeaderCheck.h"
#include "IsalBlockDecoder.h"
#include "OutputHistory.h"
#include "TailDecoder.h"

namespace velmor::inflater {

class CInflateWorkspace {
  public:
    // The calling thread's workspace, made on first use; null when it cannot be made.
    static CInflateWorkspace* OfThisThread();

    // The thread's decoder, or a new one when a stream holds it; null when none can be made.
    std::unique_ptr<CIsalBlockDecoder> TakeDecoder();
    // A decoder a stream no longer needs: kept when the thread has none.
    void GiveBack(std::unique_ptr<CIsalBlockDecoder> decoder);
    CHeaderCheck& HeaderCheck() { return headerCheck_; }
    CTailDecoder& TailDecoder() { return tailDecoder_; }
    // A buffer of COutputHistory::kWindow bytes for the length of a call.
    std::uint8_t* Scratch() { return scratch_.get(); }

  private:
    CInflateWorkspace();

    std::unique_ptr<CIsalBlockDecoder> decoder_;
    CHeaderCheck headerCheck_;
    CTailDecoder tailDecoder_;
    std::unique_ptr<std::uint8_t[]> scratch_;
};

}  // namespace velmor::inflater
