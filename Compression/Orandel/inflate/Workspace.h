// What decoding a block takes beyond a stream's own state: ISA-L's decoder (87 KiB), zlib's header
// check and a buffer to put a window together in. None of it holds anything from one block to the
// next, so each thread keeps one set, made on first use and released when the thread ends, and a
// stream uses its calling thread's for the length of a call: a program that inflates many small
// streams one after another allocates it once.
#pragma once

#include <cstdint>
#include <memory>

#include "HeaderCheck.h"
#include "IsalBlockDecoder.h"
#include "OutputHistory.h"

namespace velmor::inflater {

class CInflateWorkspace {
  public:
    // The calling thread's workspace, made on first use; null when it cannot be made.
    static CInflateWorkspace* OfThisThread();

    CIsalBlockDecoder& Decoder() { return decoder_; }
    CHeaderCheck& HeaderCheck() { return headerCheck_; }
    std::uint8_t* Window() { return window_.get(); }

  private:
    CInflateWorkspace();

    CIsalBlockDecoder decoder_;
    CHeaderCheck headerCheck_;
    std::unique_ptr<std::uint8_t[]> window_;
};

}  // namespace velmor::inflater
