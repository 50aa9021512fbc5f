#include "Workspace.h"

#include <new>

namespace velmor::inflater {

CInflateWorkspace::CInflateWorkspace()
    : headerCheck_(Z_NULL, Z_NULL, Z_NULL),
      window_(new (std::nothrow) std::uint8_t[COutputHistory::kWindow]) {}

CInflateWorkspace* CInflateWorkspace::OfThisThread() {
    // One per thread (see the header); a thread that fails to make one tries again next time.
    thread_local std::unique_ptr<CInflateWorkspace> workspace;
    if (!workspace) {
        workspace.reset(new (std::nothrow) CInflateWorkspace);
        if (workspace && (!workspace->window_ || !workspace->headerCheck_.Ready() ||
                          !workspace->decoder_.Ready())) {
            workspace.reset();
        }
    }
    return workspace.get();
}

}  // namespace velmor::inflater
