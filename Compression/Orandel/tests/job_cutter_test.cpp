/*
 * CutJobs divides one call's input bytes and output space among up to n jobs, which these tests
 * check as contiguous slices. Only the last slice ends with Z_FINISH, and only when finishing. The
 * worked examples pin exact lengths, and the second test checks the invariants for extreme sizes.
 */
#include <gtest/gtest.h>

#include <string>

#include "JobCutter.h"

namespace velmor {
namespace {

// Renders each cut as input length/output length/flush, with F for Z_FINISH and FF for any other
// flush, joined by "; ".
std::string Describe(uInt a, uInt b, int n, bool finishing) {
    JobCut cuts[64];
    const std::size_t count = CutJobs(a, b, n, finishing, cuts);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += "; ";
        text += std::to_string(cuts[i].inputLength) + "/" + std::to_string(cuts[i].outputLength) +
                "/" + (cuts[i].flush == Z_FINISH ? "F" : "FF");
    }
    return text;
}

TEST(CutJobs, WorkedExamples) {
    EXPECT_EQ(Describe(10, 100, 4, true), "3/25/FF; 3/25/FF; 2/24/FF; 2/26/F");
    EXPECT_EQ(Describe(8, 100, 4, true), "2/24/FF; 2/24/FF; 2/24/FF; 2/28/F");
    // Three input bytes make only three jobs, and the last of them takes the 50 bytes of output
    // left over.
    EXPECT_EQ(Describe(3, 100, 4, true), "1/25/FF; 1/25/FF; 1/50/F");
    EXPECT_EQ(Describe(1000, 1200, 3, true), "334/400/FF; 333/399/FF; 333/401/F");
    // Without finishing, even the last job uses Z_FULL_FLUSH.
    EXPECT_EQ(Describe(100, 50, 4, false), "25/12/FF; 25/12/FF; 25/12/FF; 25/14/FF");
    EXPECT_EQ(Describe(10, 100, 1, true), "10/100/F");
    EXPECT_EQ(Describe(10, 100, 4, false), "3/25/FF; 3/25/FF; 2/24/FF; 2/26/FF");
}

// Every job gets at least one input byte even when the output space is zero or smaller than the
// job count, and the job count is the smaller of a and n.
TEST(CutJobs, EveryInputByteGoesToAJobEvenWithoutOutputSpace) {
    const struct {
        uInt a, b;
        int n;
    } cases[] = {{100, 2, 4}, {100, 0, 4}, {7, 3, 8}, {65, 64, 64}, {0xFFFFFFF0u, 0xFFFFFFFFu, 3}};
    for (const auto& c : cases) {
        JobCut cuts[64];
        const std::size_t count = CutJobs(c.a, c.b, c.n, true, cuts);
        // The sums are 64-bit so that totals near the uInt maximum cannot wrap.
        std::uint64_t in = 0, out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(cuts[i].inputOffset, in);
            EXPECT_EQ(cuts[i].outputOffset, out);
            EXPECT_GT(cuts[i].inputLength, 0u);
            EXPECT_EQ(cuts[i].flush, i + 1 == count ? Z_FINISH : Z_FULL_FLUSH);
            in += cuts[i].inputLength;
            out += cuts[i].outputLength;
        }
        EXPECT_EQ(in, c.a);
        EXPECT_EQ(out, c.b);
        EXPECT_EQ(count, std::min<std::size_t>(c.a, static_cast<std::size_t>(c.n)));
    }
}

}  // namespace
}  // namespace velmor
