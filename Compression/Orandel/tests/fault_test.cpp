// The platform refusing an event or a thread, at each worker in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FaultInjection.h"
#include "ParallelDeflateEngine.h"
#include "ZlibModeEngine.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace velmor {
namespace {

constexpr int kRecordSize = static_cast<int>(sizeof(z_stream));
constexpr int kWorkers = 4;

class PlatformRefusal : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override { faults::Disarm(); }
    void Arm(int n) {
        if (GetParam()) {
            faults::ArmThreadFailure(n);
        } else {
            faults::ArmEventFailure(n);
        }
    }
};

TEST_P(PlatformRefusal, AtEveryWorkerGivesErrnoAndReleasesEverything) {
    const int threadsBefore = test::ThreadsBeforeTest();
    // The first worker runs its jobs on the calling thread: two events and a thread for each other.
    const int requests = GetParam() ? kWorkers - 1 : 2 * (kWorkers - 1);
    for (int n = 0; n < requests; ++n) {
        z_stream strm{};
        CParallelDeflateEngine engine(&strm);
        Arm(n);
        EXPECT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, kWorkers),
                  Z_ERRNO)
            << n;
        faults::Disarm();
        EXPECT_EQ(test::ThreadsSettledAt(threadsBefore), threadsBefore) << n;
        unsigned char out[64];
        const unsigned char in[3] = {1, 2, 3};
        strm.next_in = const_cast<Bytef*>(in);
        strm.avail_in = sizeof in;
        strm.next_out = out;
        strm.avail_out = sizeof out;
        EXPECT_EQ(engine.Deflate(Z_FINISH), Z_ERRNO);
        EXPECT_EQ(strm.avail_in, sizeof in);
        EXPECT_EQ(engine.End(), Z_OK);

        // The same engine initialises and compresses once the platform grants again.
        ASSERT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, kWorkers), Z_OK);
        EXPECT_EQ(engine.Deflate(Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(
            test::InflatesTo(test::Bytes(out, out + strm.total_out), test::Bytes(in, in + 3)));
    }
}

TEST(AllocationRefusal, AtEveryAllocationGivesMemErrorAndReleasesEverything) {
    const int threadsBefore = test::ThreadsBeforeTest();
    // zlib makes a handful of allocations per worker stream; refuse each in turn.
    int refused = 0;
    for (int n = 0; n < 16 * kWorkers; ++n) {
        z_stream strm{};
        CParallelDeflateEngine engine(&strm);
        faults::ArmAllocationFailure(n);
        const int result =
            engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, kWorkers);
        faults::Disarm();
        if (result == Z_OK) break;  // past the last allocation
        ++refused;
        EXPECT_EQ(result, Z_MEM_ERROR) << n;
        EXPECT_EQ(test::ThreadsSettledAt(threadsBefore), threadsBefore) << n;
        unsigned char out[64];
        strm.next_out = out;
        strm.avail_out = sizeof out;
        EXPECT_EQ(engine.Deflate(Z_FINISH), Z_ERRNO);
        EXPECT_EQ(engine.End(), Z_OK);
    }
    EXPECT_GE(refused, 4 * kWorkers);
}

TEST(StuckWorker, IsLetGoWithoutFreeingWhatItsThreadStillTouches) {
    const int threadsBefore = test::ThreadsBeforeTest();
    const test::Bytes input = test::TextLike(100000);
    {
        z_stream strm{};
        CParallelDeflateEngine engine(&strm);
        ASSERT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, 2), Z_OK);
        test::Bytes out(engine.Bound(static_cast<uLong>(input.size())));
        strm.next_in = const_cast<Bytef*>(input.data());
        strm.avail_in = static_cast<uInt>(input.size());
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(engine.Deflate(Z_FINISH), Z_STREAM_END);
        // The threads do not stop within the (shortened) time limit: End still answers Z_OK and
        // releases the engine's records, while the threads live on.
        faults::HoldStoppingThreads(20);
        EXPECT_EQ(engine.End(), Z_OK);
        EXPECT_EQ(engine.Deflate(Z_FINISH), Z_ERRNO);
    }
    // The second worker's thread; the first worker has none.
    EXPECT_EQ(test::ThreadsSettledAt(threadsBefore + 1), threadsBefore + 1);
    // Released, they finish their last accesses to their own records and end.
    faults::ReleaseStoppingThreads();
    EXPECT_EQ(test::ThreadsSettledAt(threadsBefore), threadsBefore);
}

// A zlib-mode stream never fails after its initialisation: a thread or a compressor's memory
// refused at any point leaves it compressing on the calling thread, or as zlib's own stream.
TEST_P(PlatformRefusal, NeverFailsAZlibModeStreamAfterInit) {
    const test::Bytes input = test::TextLike(1 << 20, 3);
    for (int n = 0; n < 6; ++n) {
        for (const bool allocation : {false, true}) {
            for (const bool fastCore : {false, true}) {
                z_stream strm{};
                CZlibModeEngine engine(&strm);
                ASSERT_EQ(engine.Init(StreamParameters{6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY},
                                      ZLIB_VERSION, kRecordSize, 2, fastCore),
                          Z_OK);
                if (allocation) {
                    faults::ArmAllocationFailure(n);
                } else {
                    Arm(n);
                }
                test::Bytes out(engine.Bound(static_cast<uLong>(input.size())));
                strm.next_in = const_cast<Bytef*>(input.data());
                strm.avail_in = static_cast<uInt>(input.size());
                strm.next_out = out.data();
                strm.avail_out = static_cast<uInt>(out.size());
                EXPECT_EQ(engine.Deflate(Z_FINISH), Z_STREAM_END) << n << " " << allocation;
                faults::Disarm();
                out.resize(strm.total_out);
                EXPECT_TRUE(test::InflatesTo(out, input)) << n << " " << allocation;
                EXPECT_EQ(engine.End(), Z_OK);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EventsAndThreads, PlatformRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Thread" : "Event";
                         });

}  // namespace
}  // namespace velmor
