// The platform refusing an event or a thread, at each worker in turn.
#include <gtest/gtest.h>

#include "engine/ParallelDeflateEngine.h"
#include "platform/PlatformFaults.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace velmor {
namespace {

constexpr int kRecordSize = static_cast<int>(sizeof(z_stream));
constexpr int kWorkers = 4;

class PlatformRefusal : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { platform::faults::Disarm(); }
    void Arm(int n) {
        if (GetParam()) {
            platform::faults::ArmThreadFailure(n);
        } else {
            platform::faults::ArmEventFailure(n);
        }
    }
};

TEST_P(PlatformRefusal, AtEveryWorkerGivesErrnoAndReleasesEverything) {
    const int threadsBefore = test::ThreadsBeforeTest();
    // Two events per worker, one thread per worker.
    const int requests = GetParam() ? kWorkers : 2 * kWorkers;
    for (int n = 0; n < requests; ++n) {
        z_stream strm{};
        CParallelDeflateEngine engine;
        Arm(n);
        EXPECT_EQ(engine.Init(&strm, 6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, kWorkers), Z_ERRNO) << n;
        platform::faults::Disarm();
        EXPECT_EQ(test::ThreadsInProcess(), threadsBefore) << n;
        unsigned char out[64];
        const unsigned char in[3] = {1, 2, 3};
        strm.next_in = const_cast<Bytef*>(in);
        strm.avail_in = sizeof in;
        strm.next_out = out;
        strm.avail_out = sizeof out;
        EXPECT_EQ(engine.Deflate(&strm, Z_FINISH), Z_ERRNO);
        EXPECT_EQ(strm.avail_in, sizeof in);
        EXPECT_EQ(engine.End(), Z_OK);

        // The same engine initialises and compresses once the platform grants again.
        ASSERT_EQ(engine.Init(&strm, 6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, kWorkers), Z_OK);
        EXPECT_EQ(engine.Deflate(&strm, Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(test::InflatesTo(test::Bytes(out, out + strm.total_out), test::Bytes(in, in + 3)));
    }
}

INSTANTIATE_TEST_SUITE_P(EventsAndThreads, PlatformRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Thread" : "Event"; });

}  // namespace
}  // namespace velmor
