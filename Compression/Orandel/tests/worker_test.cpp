#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "worker/CompressionWorker.h"

namespace velmor {
namespace {

using test::Bytes;

class WorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(worker.Init(6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream)), layout::Wrapper::Zlib),
                  Z_OK);
    }

    // Runs one job into a share of `share` bytes; returns the share's bytes and then the overflow.
    Bytes Run(const Bytes& input, std::size_t share, int flush) {
        Bytes out(share + 1);
        worker.SubmitJob(input.data(), static_cast<uInt>(input.size()), out.data(),
                         static_cast<uInt>(share), flush);
        platform::WaitForEvent(worker.DoneEvent(), platform::kInfinite);
        EXPECT_EQ(worker.OutputStart(), out.data());
        EXPECT_EQ(worker.Consumed(), input.size());
        EXPECT_EQ(worker.Check(), test::Adler32(input));
        out.resize(worker.BytesProduced());
        out.insert(out.end(), worker.Overflow().begin(), worker.Overflow().end());
        return out;
    }

    CCompressionWorker worker;
};

TEST_F(WorkerTest, FullFlushJobEndsOnAJointAndFinishingJobEndsTheData) {
    const Bytes input = test::TextLike(50000);
    const Bytes flushed = Run(input, 60000, Z_FULL_FLUSH);
    EXPECT_EQ(worker.Result(), Z_OK);
    EXPECT_TRUE(worker.Overflow().empty());
    ASSERT_GE(flushed.size(), 4u);
    EXPECT_EQ(test::Hex(flushed.data() + flushed.size() - 4, 4), "00 00 FF FF");

    const Bytes finished = Run(input, 60000, Z_FINISH);
    EXPECT_EQ(worker.Result(), Z_STREAM_END);
    // Each job starts afresh: its raw data stands alone.
    EXPECT_TRUE(test::InflatesTo(finished, input, -15));
    Bytes both = flushed;
    both.insert(both.end(), finished.begin(), finished.end());
    Bytes twice = input;
    twice.insert(twice.end(), input.begin(), input.end());
    EXPECT_TRUE(test::InflatesTo(both, twice, -15));
}

TEST_F(WorkerTest, OutputBeyondTheShareContinuesInTheOverflow) {
    const Bytes input = test::Incompressible(20000);
    for (std::size_t share : {0u, 1u, 100u, 19999u}) {
        const Bytes out = Run(input, share, Z_FINISH);
        EXPECT_EQ(worker.Result(), Z_STREAM_END) << share;
        EXPECT_EQ(worker.BytesProduced(), share);
        EXPECT_FALSE(worker.Overflow().empty());
        EXPECT_TRUE(test::InflatesTo(out, input, -15)) << share;
    }
}

TEST_F(WorkerTest, EndIsHarmlessTwiceAndBeforeInit) {
    EXPECT_EQ(worker.End(), Z_OK);
    EXPECT_EQ(worker.End(), Z_OK);
    EXPECT_EQ(worker.BytesProduced(), 0u);
    CCompressionWorker never;
    EXPECT_EQ(never.End(), Z_OK);
    EXPECT_EQ(never.BytesProduced(), 0u);
}

TEST(Worker, InitAnswersZlibsRefusal) {
    CCompressionWorker worker;
    EXPECT_EQ(worker.Init(10, Z_DEFLATED, -15, 8, 0, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream)), layout::Wrapper::Zlib),
              Z_STREAM_ERROR);
    EXPECT_EQ(worker.End(), Z_STREAM_ERROR);  // zlib's answer for a stream it never set up
    EXPECT_EQ(worker.End(), Z_OK);
}

}  // namespace
}  // namespace velmor
