#include <gtest/gtest.h>

#include "CompressionWorker.h"
#include "JobBatch.h"
#include "support/TestSupport.h"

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
        Job job;
        job.input = input.data();
        job.inputLength = static_cast<uInt>(input.size());
        job.output = out.data();
        job.outputLength = static_cast<uInt>(share);
        job.flush = flush;
        JobBatch batch;
        batch.Hand(worker, job);
        batch.WaitForAll();
        const JobResult& result = worker.Result();
        EXPECT_EQ(result.outputStart, out.data());
        EXPECT_EQ(result.consumed, input.size());
        EXPECT_EQ(result.check, test::Adler32(input));
        out.resize(result.produced);
        out.insert(out.end(), result.overflow.begin(), result.overflow.end());
        return out;
    }

    CCompressionWorker worker;
};

TEST_F(WorkerTest, FullFlushJobEndsOnAJointAndFinishingJobEndsTheData) {
    const Bytes input = test::TextLike(50000);
    const Bytes flushed = Run(input, 60000, Z_FULL_FLUSH);
    EXPECT_EQ(worker.Result().result, Z_OK);
    EXPECT_TRUE(worker.Result().overflow.empty());
    ASSERT_GE(flushed.size(), 4u);
    EXPECT_EQ(test::Hex(flushed.data() + flushed.size() - 4, 4), "00 00 FF FF");

    const Bytes finished = Run(input, 60000, Z_FINISH);
    EXPECT_EQ(worker.Result().result, Z_STREAM_END);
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
        EXPECT_EQ(worker.Result().result, Z_STREAM_END) << share;
        EXPECT_EQ(worker.Result().produced, share);
        EXPECT_FALSE(worker.Result().overflow.empty());
        EXPECT_TRUE(test::InflatesTo(out, input, -15)) << share;
    }
}

// A share that the flush fills to the last byte leaves zlib without room to say it is done, and
// the job goes on into the overflow (where zlib may repeat the flush's marker); the share still
// counts whole, and the data decodes.
TEST_F(WorkerTest, AShareFilledExactlyByItsFlushCountsWhole) {
    const Bytes input = test::TextLike(30000, 8);
    for (int flush : {Z_FULL_FLUSH, Z_FINISH}) {
        const std::size_t exact = Run(input, 100000, flush).size();
        const Bytes out = Run(input, exact, flush);
        EXPECT_EQ(worker.Result().produced, exact) << flush;
        EXPECT_EQ(test::Inflate(out, -15).data, input) << flush;
    }
}

TEST_F(WorkerTest, EndIsHarmlessTwiceAndBeforeInit) {
    EXPECT_EQ(worker.End(), Z_OK);
    EXPECT_EQ(worker.End(), Z_OK);
    EXPECT_EQ(worker.Result().produced, 0u);
    CCompressionWorker never;
    EXPECT_EQ(never.End(), Z_OK);
    EXPECT_EQ(never.Result().produced, 0u);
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
