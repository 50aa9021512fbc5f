/*
 * Tests the parallel engine through its z_stream: how Init turns the thread argument into a worker
 * count, how calls behave on an engine never initialised or refused, and whether Bound holds for
 * incompressible input at several worker counts. Bound is checked by compressing into a buffer of
 * exactly that size and inflating the result back.
 */
#include <gtest/gtest.h>

#include "ParallelDeflateEngine.h"
#include "support/TestSupport.h"

namespace velmor {
namespace {

// Passed to Init where a zlib init takes the caller's stream size.
constexpr int kRecordSize = static_cast<int>(sizeof(z_stream));

TEST(Engine, ThreadCountMinusOneMeansOneWorkerPerProcessor) {
    z_stream strm{};
    CParallelDeflateEngine engine(&strm);
    ASSERT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, -1), Z_OK);
    // Minus one asks for one worker per processor, capped at kMaxWorkers.
    EXPECT_EQ(engine.WorkerCount(),
              std::min(platform::ProcessorCount(), CParallelDeflateEngine::kMaxWorkers));
    // Init is called again on the same engine, and each call sets the worker count afresh.
    ASSERT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, 1), Z_OK);
    EXPECT_EQ(engine.WorkerCount(), 1);
    ASSERT_EQ(engine.Init(6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, 64), Z_OK);
    EXPECT_EQ(engine.WorkerCount(), 64);
}

TEST(Engine, RefusedAndEndedEnginesAnswerErrnoAndEndTwice) {
    z_stream strm{};
    CParallelDeflateEngine engine(&strm);
    unsigned char out[32];
    strm.next_out = out;
    strm.avail_out = sizeof out;
    EXPECT_EQ(engine.Deflate(Z_FINISH), Z_ERRNO);  // never initialised
    // Level 10 is refused, and Deflate then still answers Z_ERRNO.
    EXPECT_EQ(engine.Init(10, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, 2), Z_STREAM_ERROR);
    EXPECT_EQ(engine.Deflate(Z_FINISH), Z_ERRNO);
    EXPECT_EQ(engine.End(), Z_OK);
    EXPECT_EQ(engine.End(), Z_OK);
    // No failed call wrote any output.
    EXPECT_EQ(strm.avail_out, sizeof out);
}

TEST(Engine, BoundHoldsForTheWorstInputAtEveryWorkerCount) {
    for (int workers : {1, 2, 5, 64}) {
        z_stream strm{};
        CParallelDeflateEngine engine(&strm);
        ASSERT_EQ(engine.Init(9, Z_DEFLATED, 15, 1, Z_DEFAULT_STRATEGY, ZLIB_VERSION, kRecordSize,
                              workers),
                  Z_OK);
        // Lengths around 64 and past 65535 bytes.
        for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 1000u, 70000u}) {
            const test::Bytes input =
                test::Incompressible(length, static_cast<std::uint32_t>(length));
            test::Bytes out(engine.Bound(static_cast<uLong>(length)));
            ASSERT_EQ(engine.Reset(), Z_OK);
            strm.next_in = const_cast<Bytef*>(input.data());
            strm.avail_in = static_cast<uInt>(length);
            strm.next_out = out.data();
            strm.avail_out = static_cast<uInt>(out.size());
            ASSERT_EQ(engine.Deflate(Z_FINISH), Z_STREAM_END) << workers << " workers, " << length;
            // Trimming to total_out relies on Reset restarting the count for each length.
            out.resize(strm.total_out);
            EXPECT_TRUE(test::InflatesTo(out, input));
        }
    }
}

}  // namespace
}  // namespace velmor
