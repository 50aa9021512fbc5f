#include "Workspace.h"

#include <new>

namespace velmor::inflater {

CInflateWorkspace::CInflateWorkspace()
    : headerCheck_(Z_NULL, Z_NULL, Z_NULL),
      scratch_(new (std::nothrow) std::uint8_t[COutputHistory::kWindow]) {}

CInflateWorkspace* CInflateWorkspace::OfThisThread() {
    // One per thread (see the header); a thread that fails to make one tries again next time.
    thread_local std::unique_ptr<CInflateWorkspace> workspace;
    if (!workspace) {
        workspace.reset(new (std::nothrow) CInflateWorkspace);
        if (workspace && (!workspace->scratch_ || !workspace->headerCheck_.Ready() ||
                          !workspace->tailDecoder_.Ready())) {
            workspace.reset();
        }
    }
    return workspace.get();
}

std::unique_ptr<CIsalBlockDecoder> CInflateWorkspace::TakeDecoder() {
    if (decoder_) return std::move(decoder_);
    return CIsalBlockDecoder::Make();
}

void CInflateWorkspace::GiveBack(std::unique_ptr<CIsalBlockDecoder> decoder) {
    if (!decoder_) decoder_ = std::move(decoder);
}

}  // namespace velmor::inflater
