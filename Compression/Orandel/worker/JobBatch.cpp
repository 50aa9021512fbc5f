/*
 * Collects the done events of jobs handed to worker threads, so that WaitForAll can wait on all of
 * them in one call.
 */
#include "JobBatch.h"

namespace velmor {

void JobBatch::Hand(CCompressionWorker& worker, const Job& job) {
    // When the event array is full, the job runs here synchronously instead.
    if (!worker.HasLiveThread() || handedOver_ == platform::kMaxWaitObjects) {
        worker.RunJobHere(job);
        return;
    }
    worker.SubmitJob(job);
    doneEvents_[handedOver_++] = worker.DoneEvent();
}

void JobBatch::WaitForAll() {
    if (handedOver_ != 0) platform::WaitForAllEvents(doneEvents_, handedOver_);
    handedOver_ = 0;
}

}  // namespace velmor
