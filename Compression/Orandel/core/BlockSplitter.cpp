#include "BlockSplitter.h"

#include <cstring>

namespace velmor::core {
namespace {

// The distributions differ by more than this: statistics of another kind of data. Text against
// binary records differs by more than 1; two stretches of the same text by 0.1 to 0.2.
constexpr std::uint64_t kSplitThresholdPercent = 40;

}  // namespace

void BlockSplitter::Begin() {
    std::memset(observation_, 0, sizeof observation_);
    std::memset(block_, 0, sizeof block_);
    blockLength_ = 0;
    untilCheck_ = kObservationLength;
}

bool BlockSplitter::EndObservation() {
    untilCheck_ = kObservationLength;
    bool split = false;
    if (blockLength_ >= kMinBlockLength) {
        // sum |o/O - b/B| > t  <=>  sum |o*B - b*O| > t*O*B, in integers.
        std::uint64_t difference = 0;
        for (unsigned i = 0; i < kCategories; ++i) {
            const std::uint64_t o = std::uint64_t{observation_[i]} * blockLength_;
            const std::uint64_t b = std::uint64_t{block_[i]} * kObservationLength;
            difference += o > b ? o - b : b - o;
        }
        split = difference * 100 >
                kSplitThresholdPercent * kObservationLength * std::uint64_t{blockLength_};
    }
    if (split) {
        std::memcpy(block_, observation_, sizeof block_);
        blockLength_ = kObservationLength;
    } else {
        for (unsigned i = 0; i < kCategories; ++i) block_[i] += observation_[i];
        blockLength_ += kObservationLength;
    }
    std::memset(observation_, 0, sizeof observation_);
    return split;
}

}  // namespace velmor::core
