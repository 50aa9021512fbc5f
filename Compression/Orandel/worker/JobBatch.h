// The jobs of one batch and the one wait for all of them. Jobs go to worker threads, except where a
// worker has no live thread in this process (after fork), which runs its job here at once.
#pragma once

#include <cstddef>

#include "CompressionWorker.h"
#include "Platform.h"

namespace velmor {

class JobBatch {
  public:
    // Hands `job` to `worker`'s thread, or runs it here. REQUIRES: at most kMaxWaitObjects jobs
    // per batch, each on a different idle worker.
    void Hand(CCompressionWorker& worker, const Job& job);
    // Returns once every handed job is done; their results may then be read. Ends the batch.
    void WaitForAll();

  private:
    platform::Event* doneEvents_[platform::kMaxWaitObjects] = {};
    std::size_t handedOver_ = 0;
};

}  // namespace velmor
