// The exported interface as a host sees it: linked against the library, calling zlib's names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/HostStream.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

// Size of the host's z_stream as the init functions receive it; the engine compares it with its
// own record size, so the cases that pass 40 here are refused.
constexpr int kRecordSize = static_cast<int>(sizeof(z_stream));

// The copy assignment must hand back its left operand, which the address comparison on the last
// line checks.
TEST(OwnExports, AnswerTheirConstants) {
    EXPECT_STREQ(velmorVersion(), "1.2");
    EXPECT_EQ(TestFunc(), 2);
    EXPECT_EQ(fnOrandelDll(), 42);
    EXPECT_EQ(nOrandelDll, 0);
    COrandelDll a;
    COrandelDll b;
    EXPECT_EQ(&(a = b), &a);
}

// Every zlib return code is covered, both the positive ones and the negative ones, each paired
// with zlib's own message text.
TEST(ZError, AnswersZlibsMessages) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{Z_NEED_DICT, "need dictionary"},
                 {Z_STREAM_END, "stream end"},
                 {Z_OK, ""},
                 {Z_ERRNO, "file error"},
                 {Z_STREAM_ERROR, "stream error"},
                 {Z_DATA_ERROR, "data error"},
                 {Z_MEM_ERROR, "insufficient memory"},
                 {Z_BUF_ERROR, "buffer error"},
                 {Z_VERSION_ERROR, "incompatible version"}};
    // Streaming the code into the failure message names the entry that failed.
    for (const auto& c : cases) EXPECT_STREQ(zError(c.code), c.text) << c.code;
}

// Only the leading major number of the version text counts: "1" and "1.9 anything" pass, while
// "2.0" and a null version are refused. A record size of 40 is refused even with a good version.
TEST(DeflateInit, VersionTextAndRecordSize) {
    const struct {
        const char* version;
        int size;
        int expected;
    } cases[] = {{"1.2.3", kRecordSize, Z_OK},
                 {"1", kRecordSize, Z_OK},
                 {"1.9 anything", kRecordSize, Z_OK},
                 {"2.0", kRecordSize, Z_VERSION_ERROR},
                 {nullptr, kRecordSize, Z_VERSION_ERROR},
                 {"1.2.3", 40, Z_VERSION_ERROR}};
    for (const auto& c : cases) {
        z_stream strm{};
        EXPECT_EQ(deflateInit_(&strm, 6, c.version, c.size), c.expected)
            << (c.version ? c.version : "null");
        // A refused record is left in a state that deflate rejects with Z_ERRNO without writing
        // anything, as the unchanged avail_out shows.
        if (c.expected != Z_OK) {
            // The refused state: deflate answers Z_ERRNO, deflateEnd releases the engine.
            unsigned char out[64];
            strm.next_out = out;
            strm.avail_out = sizeof out;
            EXPECT_EQ(deflate(&strm, Z_FINISH), Z_ERRNO);
            EXPECT_EQ(strm.avail_out, sizeof out);
        }
        // deflateEnd answers Z_OK and nulls the state whether or not init succeeded, so a host can
        // always pair init with end.
        EXPECT_EQ(deflateEnd(&strm), Z_OK);
        EXPECT_EQ(strm.state, nullptr);
    }
}

// Each row changes one value of the valid baseline (level 6, Z_DEFLATED, 15, 8, default strategy,
// 2 threads): level above 9 or below -1, method 7, windowBits 16, 7, -8 or 24, memLevel 0 or 10, a
// strategy past Z_FIXED, and a thread count of 0, -2 or 65.
TEST(DeflateInit, RefusesWhatZlibRefuses) {
    const struct {
        int level, method, windowBits, memLevel, strategy, threads;
    } refused[] = {
        {10, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, 2},
        {-2, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, 2},
        {6, 7, 15, 8, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 16, 8, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 7, 8, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, -8, 8, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 24, 8, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 15, 0, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 15, 10, Z_DEFAULT_STRATEGY, 2},
        {6, Z_DEFLATED, 15, 8, Z_FIXED + 1, 2},
        {6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, 0},
        {6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, -2},
        {6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, 65},
    };
    for (const auto& c : refused) {
        z_stream strm{};
        // deflateInit2_Core is deflateInit2_ with one more trailing argument, the worker count.
        EXPECT_EQ(deflateInit2_Core(&strm, c.level, c.method, c.windowBits, c.memLevel, c.strategy,
                                    ZLIB_VERSION, kRecordSize, c.threads),
                  Z_STREAM_ERROR)
            << c.level << " " << c.method << " " << c.windowBits << " " << c.memLevel << " "
            << c.strategy << " " << c.threads;
        unsigned char out[64];
        strm.next_out = out;
        strm.avail_out = sizeof out;
        // After a refusal, deflate answers Z_ERRNO and deflateEnd answers Z_OK. A record that was
        // never initialised instead answers Z_STREAM_ERROR to both, as the next test shows.
        EXPECT_EQ(deflate(&strm, Z_FINISH), Z_ERRNO);
        EXPECT_EQ(deflateEnd(&strm), Z_OK);
    }
}

TEST(DeflateInit, SetsTheRecordAsZlibDoes) {
    // Stale values are preset so that the checks below prove init overwrites msg and the totals
    // rather than relying on zeroed memory.
    z_stream strm{};
    strm.msg = const_cast<char*>("stale");
    strm.total_in = strm.total_out = 99;
    ASSERT_EQ(deflateInit(&strm, Z_DEFAULT_COMPRESSION), Z_OK);
    EXPECT_EQ(strm.msg, nullptr);
    EXPECT_EQ(strm.total_in, 0u);
    EXPECT_EQ(strm.total_out, 0u);
    // One is the starting value of Adler-32.
    EXPECT_EQ(strm.adler, 1u);
    EXPECT_EQ(strm.data_type, Z_UNKNOWN);
    EXPECT_EQ(deflateEnd(&strm), Z_OK);
    EXPECT_EQ(strm.state, nullptr);
}

// Both a null record pointer and a zero-initialised record, whose state is null, must give
// Z_STREAM_ERROR.
TEST(NullRecords, AnswerStreamErrorAsZlibDoes) {
    z_stream strm{};
    EXPECT_EQ(deflate(nullptr, Z_FINISH), Z_STREAM_ERROR);
    EXPECT_EQ(deflateEnd(nullptr), Z_STREAM_ERROR);
    EXPECT_EQ(deflateInit_(nullptr, 6, ZLIB_VERSION, kRecordSize), Z_STREAM_ERROR);
    EXPECT_EQ(deflateInit2_(nullptr, 6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize),
              Z_STREAM_ERROR);
    EXPECT_EQ(deflateInit2_Core(nullptr, 6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, kRecordSize, 2),
              Z_STREAM_ERROR);
    // A record whose state is null: before any initialisation, or after deflateEnd.
    EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_ERROR);
    EXPECT_EQ(deflateEnd(&strm), Z_STREAM_ERROR);
    // Each call is made once with a null pointer and once with the stateless record.
    for (z_streamp record : {static_cast<z_streamp>(nullptr), &strm}) {
        EXPECT_EQ(deflateSetDictionary(record, reinterpret_cast<const Bytef*>("ab"), 2),
                  Z_STREAM_ERROR);
        EXPECT_EQ(deflateReset(record), Z_STREAM_ERROR);
        EXPECT_EQ(deflateParams(record, 1, 0), Z_STREAM_ERROR);
        EXPECT_EQ(deflatePrime(record, 1, 1), Z_STREAM_ERROR);
        // The destination is a valid address, so only the bad source can cause the refusal.
        EXPECT_EQ(deflateCopy(&strm, record), Z_STREAM_ERROR);
        // deflateBound does not fail without a state; it falls back to the bound zlib gives when
        // it has no state.
        EXPECT_EQ(deflateBound(record, 1000), ReferenceBoundWithoutState(1000));
    }
}

// zlib's state remembers its record, so ending a copy of the record is refused; the engine must do
// the same, or the copy frees the engine that the original still uses.
TEST(CopiedRecord, IsRefusedByEveryExportAndTheOriginalGoesOn) {
    const Bytes input = TextLike(50000);
    HostStream stream(6, 2);
    // The first 20000 bytes go in with Z_NO_FLUSH, so the engine holds live mid-stream state when
    // the record is copied.
    ASSERT_EQ(stream.Call(input.data(), 20000, 100000, Z_NO_FLUSH), Z_OK);
    // A plain struct copy carries the same state pointer, so the engine must tell the copy apart
    // by the record's own address.
    z_stream copy = stream.strm;
    unsigned char out[64];
    copy.next_out = out;
    copy.avail_out = sizeof out;
    EXPECT_EQ(deflateEnd(&copy), Z_STREAM_ERROR);
    EXPECT_EQ(deflate(&copy, Z_FINISH), Z_STREAM_ERROR);
    EXPECT_EQ(deflateReset(&copy), Z_STREAM_ERROR);
    EXPECT_EQ(deflateParams(&copy, 1, Z_DEFAULT_STRATEGY), Z_STREAM_ERROR);
    EXPECT_EQ(deflateSetDictionary(&copy, input.data(), 10), Z_STREAM_ERROR);
    // The copy gets the stateless bound instead of one read from the original's state.
    EXPECT_EQ(deflateBound(&copy, 1000), ReferenceBoundWithoutState(1000));
    // The unchanged avail_out shows that deflate on the copy wrote nothing.
    EXPECT_EQ(copy.avail_out, sizeof out);
    // The original must go on with the remaining 30000 bytes and still inflate back to the whole
    // input.
    ASSERT_EQ(stream.Call(input.data() + 20000, 30000, 100000, Z_FINISH), Z_STREAM_END);
    EXPECT_TRUE(InflatesTo(stream.output, input));
}

// Once a stream has ended, every call answers what zlib 1.2.13 answers in the same place.
TEST(AfterTheEnd, EveryCallAnswersAsZlib) {
    const Bytes input = TextLike(3000);
    const unsigned char more = 'x';
    const struct {
        const char* what;
        bool withInput;
        std::size_t space;
        int flush;
    } cases[] = {
        {"finish again", false, 100, Z_FINISH},
        {"finish without output space", false, 0, Z_FINISH},
        {"finish with more input", true, 100, Z_FINISH},
        {"finish with input and no space", true, 0, Z_FINISH},
        {"no flush", false, 100, Z_NO_FLUSH},
        {"no flush without space", false, 0, Z_NO_FLUSH},
        {"partial flush", false, 100, Z_PARTIAL_FLUSH},
        {"sync flush", false, 100, Z_SYNC_FLUSH},
        {"full flush", false, 100, Z_FULL_FLUSH},
        {"block", false, 100, Z_BLOCK},
        {"sync flush with input", true, 100, Z_SYNC_FLUSH},
    };
    // Each case starts a fresh engine and zlib pair, finishes both on the same 3000 bytes, then
    // makes one extra call to both and compares the answers.
    for (const auto& c : cases) {
        HostStream engine(6, 2);
        ReferenceStream zlib(6);
        ASSERT_EQ(engine.Call(input.data(), input.size(), 10000, Z_FINISH), Z_STREAM_END);
        ASSERT_EQ(zlib.Call(input.data(), input.size(), 10000, Z_FINISH), Z_STREAM_END);
        // The extra input is the single byte 'x', or a null pointer with zero length.
        const unsigned char* in = c.withInput ? &more : nullptr;
        const std::size_t length = c.withInput ? 1 : 0;
        EXPECT_EQ(engine.Call(in, length, c.space, c.flush),
                  zlib.Call(in, length, c.space, c.flush))
            << c.what;
        // Comparing total_in shows whether either side consumed the extra byte.
        EXPECT_EQ(engine.strm.total_in, zlib.totalIn) << c.what;
    }
}

TEST(Workers, DefaultIsOnePerProcessorAndExplicitCountsAreKept) {
    // The output depends on the number of workers, so equal outputs mean equal counts.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    const Bytes input = TextLike(200000);
    HostStream byDefault(6, 0);
    HostStream minusOne(6, -1);
    HostStream explicitCount(6, processors);
    ASSERT_EQ(byDefault.initResult, Z_OK);
    ASSERT_EQ(minusOne.initResult, Z_OK);
    ASSERT_EQ(explicitCount.initResult, Z_OK);
    ASSERT_EQ(byDefault.OneShot(input), Z_STREAM_END);
    ASSERT_EQ(minusOne.OneShot(input), Z_STREAM_END);
    ASSERT_EQ(explicitCount.OneShot(input), Z_STREAM_END);
    EXPECT_EQ(byDefault.output, minusOne.output);
    EXPECT_EQ(byDefault.output, explicitCount.output);
    EXPECT_TRUE(InflatesTo(byDefault.output, input));
}

// With one worker, the output must equal zlib's byte for byte at each level, including stored
// level 0 and the default.
TEST(Workers, OneWorkerWritesZlibsOwnStream) {
    for (int level : {Z_DEFAULT_COMPRESSION, 0, 1, 6, 9}) {
        // The seed is level plus 5, so each level compresses different data; the default level,
        // -1, uses seed 4.
        const Bytes input = TextLike(300000, static_cast<std::uint32_t>(level + 5));
        HostStream stream(level, 1);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        EXPECT_EQ(stream.output, ReferenceCompress(input, level)) << "level " << level;
    }
}

TEST(OneShotFunctions, CompressIsZlibsCompress) {
    const Bytes input = TextLike(500000);
    for (int level : {Z_DEFAULT_COMPRESSION, 1, 9}) {
        // compressBound sizes the buffer, and compress2 writes the used length back through
        // length, which the resize then applies.
        uLongf length = compressBound(static_cast<uLong>(input.size()));
        Bytes out(length);
        ASSERT_EQ(
            compress2(out.data(), &length, input.data(), static_cast<uLong>(input.size()), level),
            Z_OK);
        out.resize(length);
        EXPECT_EQ(out, ReferenceCompress(input, level)) << level;
    }
    uLongf length = compressBound(static_cast<uLong>(input.size()));
    Bytes out(length);
    ASSERT_EQ(compress(out.data(), &length, input.data(), static_cast<uLong>(input.size())), Z_OK);
    out.resize(length);
    // compress without a level must match zlib at Z_DEFAULT_COMPRESSION.
    EXPECT_EQ(out, ReferenceCompress(input, Z_DEFAULT_COMPRESSION));
}

TEST(OneShotFunctions, UncompressAndInflateReadTheEnginesStreams) {
    const Bytes input = BinaryLike(400000);
    // Four workers, so zlib's own readers must decode a stream whose pieces came from separate
    // jobs.
    HostStream stream(6, 4);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);

    Bytes restored(input.size());
    uLongf length = static_cast<uLongf>(restored.size());
    ASSERT_EQ(uncompress(restored.data(), &length, stream.output.data(),
                         static_cast<uLong>(stream.output.size())),
              Z_OK);
    EXPECT_EQ(length, input.size());
    EXPECT_EQ(restored, input);

    z_stream strm{};
    ASSERT_EQ(inflateInit(&strm), Z_OK);
    // Zeroing the buffer keeps the second comparison from passing on what uncompress left behind.
    std::fill(restored.begin(), restored.end(), 0);
    strm.next_in = stream.output.data();
    strm.avail_in = static_cast<uInt>(stream.output.size());
    strm.next_out = restored.data();
    strm.avail_out = static_cast<uInt>(restored.size());
    EXPECT_EQ(inflate(&strm, Z_FINISH), Z_STREAM_END);
    // An adler equal to the Adler-32 of the whole input shows that the check value combined from
    // the jobs matches a single pass.
    EXPECT_EQ(strm.adler, Adler32(input));
    EXPECT_EQ(inflateEnd(&strm), Z_OK);
    EXPECT_EQ(restored, input);
}

TEST(Inflate, ChecksVersionBeforeTheRecord) {
    z_stream strm{};
    // The version is checked before the record, so a null record with a null version still gives
    // Z_VERSION_ERROR, and a size mismatch does too.
    EXPECT_EQ(inflateInit_(&strm, "2.0", kRecordSize), Z_VERSION_ERROR);
    EXPECT_EQ(inflateInit_(nullptr, nullptr, kRecordSize), Z_VERSION_ERROR);
    EXPECT_EQ(inflateInit2_(&strm, 15, ZLIB_VERSION, 40), Z_VERSION_ERROR);
}

TEST(Checksums, AreZlibs) {
    const Bytes input = TextLike(10000);
    EXPECT_EQ(adler32(1, input.data(), static_cast<uInt>(input.size())), Adler32(input));
    EXPECT_EQ(crc32(0, input.data(), static_cast<uInt>(input.size())), Crc32(input));
    // With a null buffer, adler32 returns the initial value 1 whatever start value it is given.
    EXPECT_EQ(adler32(0, nullptr, 0), 1u);
    // The table entry is compared with zlib's own table.
    EXPECT_EQ(get_crc_table()[1], 0x77073096u);
}

TEST(Threads, StreamsOnSeveralHostThreadsLeaveNoThreadBehind) {
    const int before = ThreadsBeforeTest();
    std::vector<std::thread> hosts;
    for (int h = 0; h < 4; ++h) {
        // Four host threads run ten rounds each, and the worker count cycles through 1 to 4 as
        // (round + h) % 4 + 1; for example h 2 at round 3 gives 2. The seed h * 100 + round is
        // distinct for every round of every thread.
        hosts.emplace_back([h] {
            for (int round = 0; round < 10; ++round) {
                const Bytes input = TextLike(20000 + static_cast<std::size_t>(round) * 1000,
                                             static_cast<std::uint32_t>(h * 100 + round));
                HostStream stream(6, 1 + (round + h) % 4);
                // An ASSERT inside the lambda only returns from that thread's lambda.
                ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
                ASSERT_TRUE(InflatesTo(stream.output, input));
            }
        });
    }
    for (auto& host : hosts) host.join();
    // Once every stream has ended and the hosts have joined, the process thread count must come
    // back to where it started, so the engine keeps no workers after deflateEnd.
    EXPECT_EQ(ThreadsSettledAt(before), before);
}

TEST(Loading, ByNameWithDlopenThenUnloadingLeavesNoThread) {
    const int before = ThreadsBeforeTest();
    LoadedLibrary library(VELMOR_LIBRARY_PATH);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    using InitFn = int (*)(z_streamp, int, const char*, int);
    using DeflateFn = int (*)(z_streamp, int);
    using EndFn = int (*)(z_streamp);
    using BoundFn = uLong (*)(z_streamp, uLong);
    auto init = reinterpret_cast<InitFn>(library.Symbol("deflateInit_"));
    auto deflateCall = reinterpret_cast<DeflateFn>(library.Symbol("deflate"));
    auto end = reinterpret_cast<EndFn>(library.Symbol("deflateEnd"));
    auto bound = reinterpret_cast<BoundFn>(library.Symbol("deflateBound"));
    ASSERT_TRUE(init && deflateCall && end && bound);
    // Only part of zlib's names is exported, so these three must not resolve.
    EXPECT_EQ(library.Symbol("zlibVersion"), nullptr);
    EXPECT_EQ(library.Symbol("inflateBackInit_"), nullptr);
    EXPECT_EQ(library.Symbol("gzopen"), nullptr);

    const Bytes input = TextLike(100000);
    for (int round = 0; round < 3; ++round) {
        z_stream strm{};
        ASSERT_EQ(init(&strm, 6, ZLIB_VERSION, kRecordSize), Z_OK);
        // The buffer is sized with deflateBound, so one Z_FINISH call must finish the stream.
        Bytes out(bound(&strm, static_cast<uLong>(input.size())));
        strm.next_in = const_cast<Bytef*>(input.data());
        strm.avail_in = static_cast<uInt>(input.size());
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflateCall(&strm, Z_FINISH), Z_STREAM_END);
        // total_out is the length of the compressed stream, because the record started zeroed.
        out.resize(strm.total_out);
        ASSERT_EQ(end(&strm), Z_OK);
        EXPECT_TRUE(InflatesTo(out, input));
    }
    EXPECT_TRUE(library.Unload());
    // Unloading must also leave no thread of the library running.
    EXPECT_EQ(ThreadsSettledAt(before), before);
}

}  // namespace
}  // namespace velmor::test
