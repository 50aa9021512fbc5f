#include "JobCutter.h"

#include <algorithm>
#include <cstdint>

namespace velmor {

std::size_t CutJobs(uInt inputLength, uInt outputLength, int workerCount, bool finishing,
                    JobCut* cuts) {
    const auto n = static_cast<std::uint64_t>(workerCount);
    const std::uint64_t remainder = inputLength % n;
    std::uint64_t sliceSize = inputLength / n + 1;
    std::uint64_t shareSize = (outputLength + n - 1) / n;
    std::uint64_t inputLeft = inputLength;
    std::uint64_t outputLeft = outputLength;
    std::uint64_t inputOffset = 0;
    std::uint64_t outputOffset = 0;
    std::size_t count = 0;
    for (std::uint64_t i = 0; i < n && inputLeft != 0; ++i) {
        if (i == remainder) {
            // The first A mod n slices, and their shares, are one byte larger than the rest.
            --sliceSize;
            shareSize = shareSize > 0 ? shareSize - 1 : 0;
        }
        JobCut& cut = cuts[count++];
        const std::uint64_t slice = std::min(inputLeft, sliceSize);
        const bool last = i + 1 == n || slice == inputLeft;
        // The last job also gets whatever output space the rounding left over.
        const std::uint64_t share = last ? outputLeft : std::min(outputLeft, shareSize);
        cut.inputOffset = static_cast<uInt>(inputOffset);
        cut.inputLength = static_cast<uInt>(slice);
        cut.outputOffset = static_cast<uInt>(outputOffset);
        cut.outputLength = static_cast<uInt>(share);
        cut.flush = finishing && last ? Z_FINISH : Z_FULL_FLUSH;
        inputOffset += slice;
        outputOffset += share;
        inputLeft -= slice;
        outputLeft -= share;
    }
    return count;
}

}  // namespace velmor
