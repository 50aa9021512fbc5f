// How one batch of a deflate call is cut into jobs: the input into consecutive slices of equal
// length (the first A mod n one byte longer), the output space into as many consecutive output
// shares, by arithmetic alone.
#pragma once

#include <zlib.h>

#include <cstddef>

namespace velmor {

struct JobCut {
    uInt inputOffset = 0;
    uInt inputLength = 0;  // never 0
    uInt outputOffset = 0;
    uInt outputLength = 0;  // may be 0: the worker then writes everything into its overflow
    int flush = Z_FULL_FLUSH;
};

// Cuts `inputLength` bytes (at least 1) and `outputLength` bytes of space for `workerCount`
// workers into at most workerCount jobs and returns their number. Every input byte goes to a job.
// The last job also takes the output space that rounding leaves over. When `finishing`, the job
// that takes the last input byte runs with Z_FINISH.
// REQUIRES: cuts has room for workerCount entries.
std::size_t CutJobs(uInt inputLength, uInt outputLength, int workerCount, bool finishing,
                    JobCut* cuts);

}  // namespace velmor
