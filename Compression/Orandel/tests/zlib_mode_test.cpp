// Streams in zlib mode, through the exported interface, against zlib's own stream on the same
// calls: where zlib's documentation promises something a host can observe, the library must keep
// the promise.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/HostStream.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

// The program runs with VELMOR_MODE=zlib and VELMOR_THREADS=3 (the library reads its settings
// once, as it is loaded).
class ZlibMode : public ::testing::Test {};

// A stream made by deflateInit2_, which takes its worker count from the settings.
struct ZlibModeStream : HostStream {
    explicit ZlibModeStream(int level, int windowBits = 15, int memLevel = 8,
                            int strategy = Z_DEFAULT_STRATEGY)
        : HostStream(level, 0, windowBits, memLevel, strategy) {}
};

struct Step {
    std::size_t input;  // bytes of input the call brings
    std::size_t space;  // bytes of output space
    int flush;
};

// Below one block, every call gives zlib's result, bytes and record.
TEST_F(ZlibMode, SmallStreamsGiveZlibsBytesResultsAndRecord) {
    const Bytes text = TextLike(200000);
    const Bytes binary = BinaryLike(150000);
    const struct {
        const char* what;
        const Bytes* data;
        int level, windowBits, memLevel, strategy;
        std::vector<Step> steps;
    } cases[] = {
        {"one shot", &text, 6, 15, 8, Z_DEFAULT_STRATEGY, {{200000, 300000, Z_FINISH}}},
        {"records", &text, Z_DEFAULT_COMPRESSION, 15, 8, 0, {{500, 1000, Z_FINISH}}},
        {"stored, tight output",
         &binary,
         0,
         15,
         8,
         0,
         {{70000, 1000, Z_NO_FLUSH},
          {0, 50000, Z_NO_FLUSH},
          {80000, 100000, Z_FINISH},
          {0, 100000, Z_FINISH}}},
        {"gzip, flushes",
         &text,
         9,
         31,
         9,
         Z_FILTERED,
         {{1000, 10, Z_NO_FLUSH},
          {0, 5000, Z_SYNC_FLUSH},
          {0, 5000, Z_SYNC_FLUSH},
          {3000, 5000, Z_FULL_FLUSH},
          {2000, 5000, Z_PARTIAL_FLUSH},
          {100, 5000, Z_BLOCK},
          {4000, 7, Z_FINISH},
          {0, 100000, Z_FINISH},
          {0, 100, Z_FINISH}}},
        {"raw, no space",
         &binary,
         1,
         -12,
         3,
         Z_HUFFMAN_ONLY,
         {{5000, 0, Z_NO_FLUSH}, {5000, 3, Z_FINISH}, {0, 0, Z_FINISH}, {0, 1000000, Z_FINISH}}},
        {"flush before input",
         &text,
         6,
         15,
         8,
         Z_RLE,
         {{0, 100, Z_FULL_FLUSH}, {0, 100, Z_FULL_FLUSH}, {90000, 100000, Z_FINISH}}},
    };
    for (const auto& c : cases) {
        ZlibModeStream velmor(c.level, c.windowBits, c.memLevel, c.strategy);
        ReferenceStream zlib(c.level, c.windowBits, c.memLevel, c.strategy);
        ASSERT_EQ(velmor.initResult, Z_OK) << c.what;
        ASSERT_EQ(zlib.initResult, Z_OK) << c.what;
        std::size_t offset = 0;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            const unsigned char* in = c.data->data() + offset;
            const int expected = zlib.Call(in, step.input, step.space, step.flush);
            EXPECT_EQ(velmor.Call(in, step.input, step.space, step.flush), expected)
                << c.what << " call " << k;
            EXPECT_EQ(velmor.strm.avail_in, zlib.availIn) << c.what << " call " << k;
            EXPECT_EQ(velmor.strm.total_in, zlib.totalIn) << c.what << " call " << k;
            EXPECT_EQ(velmor.strm.total_out, zlib.totalOut) << c.what << " call " << k;
            EXPECT_EQ(velmor.strm.adler, zlib.adler) << c.what << " call " << k;
            EXPECT_EQ(velmor.strm.data_type, zlib.dataType) << c.what << " call " << k;
            offset += step.input - zlib.availIn;
        }
        EXPECT_EQ(velmor.output, zlib.output) << c.what;
    }
}

// A preset dictionary on a small stream: zlib's bytes, and zlib's record, whose total_in counts
// the dictionary that zlib reads through its input.
TEST_F(ZlibMode, SmallStreamsWithADictionaryAreZlibs) {
    const Bytes dictionary = TextLike(776, 3);
    const Bytes input = TextLike(30000, 4);
    ZlibModeStream velmor(3);
    ReferenceStream zlib(3);
    EXPECT_EQ(
        deflateSetDictionary(&velmor.strm, dictionary.data(), static_cast<uInt>(dictionary.size())),
        zlib.SetDictionary(dictionary));
    EXPECT_EQ(velmor.strm.total_in, zlib.totalIn);
    EXPECT_EQ(velmor.strm.adler, zlib.adler);
    EXPECT_EQ(velmor.Params(7, Z_DEFAULT_STRATEGY), zlib.Params(7, Z_DEFAULT_STRATEGY));
    EXPECT_EQ(velmor.Call(input.data(), input.size(), 40000, Z_FINISH),
              zlib.Call(input.data(), input.size(), 40000, Z_FINISH));
    EXPECT_EQ(velmor.strm.total_in, zlib.totalIn);
    EXPECT_EQ(velmor.output, zlib.output);
    EXPECT_TRUE(InflatesTo(velmor.output, input, 15, dictionary));
}

// zlib's canonical loop: 16 KiB in, 16 KiB out, until the end. The stream turns parallel, the
// record follows the input after every call, and the size stays within 0.3% of zlib's.
TEST_F(ZlibMode, LargeStreamsFollowTheInputAndStayCloseToZlibsSize) {
    for (int windowBits : {15, 31, -15}) {
        const Bytes input = TextLike(3 << 20, 7);
        ZlibModeStream velmor(6, windowBits);
        ReferenceStream zlib(6, windowBits);
        constexpr std::size_t kChunk = 16384;
        for (std::size_t offset = 0; offset < input.size();) {
            const std::size_t chunk = std::min(kChunk, input.size() - offset);
            const int flush = offset + chunk == input.size() ? Z_FINISH : Z_NO_FLUSH;
            int result;
            const unsigned char* in = input.data() + offset;
            std::size_t given = chunk;
            do {
                result = velmor.Call(in, given, kChunk, flush);
                ASSERT_TRUE(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
                in = velmor.strm.next_in;
                given = velmor.strm.avail_in;
            } while (velmor.strm.avail_out == 0 || given != 0);
            zlib.Call(input.data() + offset, chunk, 1 << 22, flush);
            offset += chunk;
            EXPECT_EQ(velmor.strm.total_in, zlib.totalIn);
            EXPECT_EQ(velmor.strm.adler, zlib.adler) << "after " << offset;
        }
        const int inflateBits = windowBits;
        EXPECT_TRUE(InflatesTo(velmor.output, input, inflateBits)) << windowBits;
        EXPECT_EQ(velmor.strm.total_out, velmor.output.size());
        EXPECT_LE(velmor.output.size(), zlib.output.size() * 1003 / 1000) << windowBits;
        EXPECT_EQ(velmor.strm.data_type, zlib.dataType);
    }
}

// A call that brings whole blocks (or a flush's whole block) has them compressed straight from the
// host's buffer; a host that writes in small pieces has them copied first. Where blocks end
// depends on the input and the flushes alone, so both give the same bytes. The host may overwrite
// its buffer as soon as a call returns: every block read from it is compressed by then.
TEST_F(ZlibMode, BlocksReadFromTheHostsBufferGiveTheBytesOfCopiedInput) {
    const Bytes input = TextLike(1300000, 12);
    struct Call {
        std::size_t end;  // the input's offset the call brings data up to
        int flush;
    };
    const std::vector<Call> plans[] = {
        {{input.size(), Z_FINISH}},
        {{600000, Z_SYNC_FLUSH}, {input.size(), Z_FINISH}},
        {{300000, Z_NO_FLUSH}, {900000, Z_FULL_FLUSH}, {input.size(), Z_NO_FLUSH}, {0, Z_FINISH}},
    };
    for (int windowBits : {15, 31, -15}) {
        for (const auto& plan : plans) {
            // In pieces of 16 KiB, each flush on the last piece before its point.
            ZlibModeStream pieces(6, windowBits);
            std::size_t at = 0;
            for (const Call& call : plan) {
                const std::size_t end = call.end == 0 ? at : call.end;
                do {
                    const std::size_t piece = std::min<std::size_t>(16384, end - at);
                    const int flush = at + piece == end ? call.flush : Z_NO_FLUSH;
                    ASSERT_GE(pieces.Call(input.data() + at, piece, 1 << 21, flush), Z_OK);
                    ASSERT_EQ(pieces.strm.avail_in, 0u);
                    at += piece;
                } while (at < end);
            }
            // Whole calls from a buffer the host scribbles over after each call; the first with
            // little output space, so that blocks are still being compressed when it ends.
            Bytes buffer = input;
            ZlibModeStream whole(6, windowBits);
            at = 0;
            for (const Call& call : plan) {
                const std::size_t end = call.end == 0 ? at : call.end;
                const std::size_t space = at == 0 ? 100 : 1 << 21;
                ASSERT_GE(whole.Call(buffer.data() + at, end - at, space, call.flush), Z_OK);
                const std::size_t taken = end - at - whole.strm.avail_in;
                std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), taken, 'X');
                at += taken;
                // The rest of a call that ran out of output space, as a host gives it again.
                while (at < end || whole.strm.avail_out == 0) {
                    const int result =
                        whole.Call(buffer.data() + at, end - at, 1 << 21, call.flush);
                    ASSERT_GE(result, Z_OK);
                    const std::size_t more = end - at - whole.strm.avail_in;
                    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), more, 'X');
                    at += more;
                    if (result == Z_STREAM_END) break;
                }
            }
            EXPECT_EQ(whole.output, pieces.output)
                << "windowBits " << windowBits << ", " << plan.size() << " calls";
            EXPECT_TRUE(InflatesTo(whole.output, input, windowBits));
        }
    }
}

// Flush points: everything before a sync or full flush decodes there, ending 00 00 FF FF, and
// after a full flush the rest decodes on its own.
TEST_F(ZlibMode, FlushPointsDecodeAsZlibPromises) {
    const Bytes input = BinaryLike(2 << 20, 3);
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
        ZlibModeStream stream(6, -15);
        const std::size_t cut = 1300000;
        ASSERT_EQ(stream.Call(input.data(), cut, 4 << 20, flush), Z_OK);
        const std::size_t point = stream.output.size();
        ASSERT_GE(point, 4u);
        EXPECT_EQ(Hex(stream.output.data() + point - 4, 4), "00 00 FF FF") << flush;
        const Inflated head = Inflate(stream.output, -15);
        EXPECT_EQ(head.data, Bytes(input.begin(), input.begin() + cut)) << flush;
        ASSERT_EQ(stream.Call(input.data() + cut, input.size() - cut, 4 << 20, Z_FINISH),
                  Z_STREAM_END);
        EXPECT_TRUE(InflatesTo(stream.output, input, -15));
        if (flush == Z_FULL_FLUSH) {
            const Bytes tail(stream.output.begin() + static_cast<std::ptrdiff_t>(point),
                             stream.output.end());
            EXPECT_TRUE(InflatesTo(tail, Bytes(input.begin() + cut, input.end()), -15));
        }
    }
}

// A partial flush or Z_BLOCK leaves bits short of a byte in the direct stream; the stream turns
// parallel only once they are completed, or every block after them is misread.
TEST_F(ZlibMode, TurningParallelAfterAFlushThatLeavesBitsKeepsThem) {
    const Bytes input = TextLike(600000, 4);
    for (int flush : {Z_PARTIAL_FLUSH, Z_BLOCK}) {
        for (std::size_t first : {std::size_t{0}, std::size_t{100}}) {
            ZlibModeStream stream(3, 25, 8, Z_FILTERED);
            ASSERT_EQ(stream.Call(input.data(), first, 1000, flush), Z_OK);
            ASSERT_EQ(stream.Call(input.data() + first, input.size() - first, 1 << 20, Z_FINISH),
                      Z_STREAM_END);
            EXPECT_TRUE(InflatesTo(stream.output, input, 25)) << flush << " after " << first;
        }
    }
}

TEST_F(ZlibMode, EndAnswersDataErrorForAnUnfinishedStreamAndFreesIt) {
    const Bytes input = TextLike(1 << 20);
    for (std::size_t taken : {std::size_t{0}, std::size_t{1000}, input.size()}) {
        ZlibModeStream stream(6);
        ASSERT_EQ(stream.Call(input.data(), taken, 1 << 21, Z_NO_FLUSH), Z_OK);
        EXPECT_EQ(deflateEnd(&stream.strm), Z_DATA_ERROR) << taken;
        EXPECT_EQ(stream.strm.state, nullptr);
    }
    ZlibModeStream fresh(6);
    EXPECT_EQ(deflateEnd(&fresh.strm), Z_OK);
    ZlibModeStream done(6);
    ASSERT_EQ(done.Call(input.data(), input.size(), 1 << 21, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(deflateEnd(&done.strm), Z_OK);
}

TEST_F(ZlibMode, CopyGoesOnOnItsOwn) {
    const Bytes input = TextLike(1 << 20, 5);
    for (std::size_t cut : {std::size_t{1000}, std::size_t{600000}}) {
        ZlibModeStream original(6);
        ASSERT_EQ(original.Call(input.data(), cut, 1 << 21, Z_NO_FLUSH), Z_OK);
        z_stream copy{};
        ASSERT_EQ(deflateCopy(&copy, &original.strm), Z_OK) << cut;
        EXPECT_EQ(copy.total_in, original.strm.total_in);
        Bytes copied = original.output;
        ASSERT_EQ(original.Call(input.data() + cut, input.size() - cut, 1 << 21, Z_FINISH),
                  Z_STREAM_END);
        // The copy finishes with other data.
        const Bytes other = BinaryLike(300000, 9);
        Bytes out(1 << 21);
        copy.next_in = const_cast<Bytef*>(other.data());
        copy.avail_in = static_cast<uInt>(other.size());
        copy.next_out = out.data();
        copy.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflate(&copy, Z_FINISH), Z_STREAM_END);
        copied.insert(copied.end(), out.data(), copy.next_out);
        EXPECT_EQ(deflateEnd(&copy), Z_OK);
        Bytes expected(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        expected.insert(expected.end(), other.begin(), other.end());
        EXPECT_TRUE(InflatesTo(original.output, input)) << cut;
        EXPECT_TRUE(InflatesTo(copied, expected)) << cut;
    }
}

TEST_F(ZlibMode, ParametersAndDictionariesMidStream) {
    const Bytes input = TextLike(1500000, 11);
    const Bytes dictionary = TextLike(40000, 12);
    ZlibModeStream stream(6, -15);
    ASSERT_EQ(stream.Call(input.data(), 700000, 1 << 21, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(stream.Params(1, Z_FILTERED), Z_OK);
    ASSERT_EQ(stream.Call(input.data() + 700000, 300000, 1 << 21, Z_SYNC_FLUSH), Z_OK);
    // A raw stream takes a dictionary between flushed input, as zlib's does.
    EXPECT_EQ(
        deflateSetDictionary(&stream.strm, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Z_OK);
    EXPECT_EQ(stream.Params(9, Z_DEFAULT_STRATEGY), Z_OK);
    ASSERT_EQ(stream.Call(input.data() + 1000000, 500000, 1 << 21, Z_FINISH), Z_STREAM_END);
    // The inflater is given the same dictionary at the same point.
    z_stream strm{};
    ASSERT_EQ(inflateInit2(&strm, -15), Z_OK);
    Bytes restored(input.size());
    strm.next_in = stream.output.data();
    strm.avail_in = static_cast<uInt>(stream.output.size());
    strm.next_out = restored.data();
    strm.avail_out = 1000000;
    ASSERT_EQ(inflate(&strm, Z_SYNC_FLUSH), Z_OK);
    ASSERT_EQ(strm.total_out, 1000000u);
    ASSERT_EQ(inflateSetDictionary(&strm, dictionary.data(), static_cast<uInt>(dictionary.size())),
              Z_OK);
    strm.avail_out = 500000;
    EXPECT_EQ(inflate(&strm, Z_FINISH), Z_STREAM_END);
    inflateEnd(&strm);
    EXPECT_EQ(restored, input);
}

TEST_F(ZlibMode, FailedInitialisationKeepsNothing) {
    z_stream strm{};
    EXPECT_EQ(deflateInit(&strm, 10), Z_STREAM_ERROR);
    EXPECT_EQ(strm.state, nullptr);
    strm.zalloc = [](voidpf, uInt, uInt) -> voidpf { return Z_NULL; };
    strm.zfree = [](voidpf, voidpf) {};
    EXPECT_EQ(deflateInit(&strm, 6), Z_MEM_ERROR);
    EXPECT_EQ(strm.state, nullptr);
    z_stream versionless{};
    EXPECT_EQ(deflateInit_(&versionless, 6, "2.0", static_cast<int>(sizeof versionless)),
              Z_VERSION_ERROR);
    EXPECT_EQ(versionless.state, nullptr);
}

TEST_F(ZlibMode, FlushValuesOutsideZlibsAreRefused) {
    ZlibModeStream stream(6);
    const unsigned char byte = 'x';
    EXPECT_EQ(stream.Call(&byte, 1, 100, 6), Z_STREAM_ERROR);
    EXPECT_EQ(stream.Call(&byte, 1, 100, -1), Z_STREAM_ERROR);
    EXPECT_EQ(stream.strm.total_in, 0u);
}

TEST_F(ZlibMode, SmallStreamsStartNoThreadAndLargeOnesEndTheirs) {
    const int before = ThreadsBeforeTest();
    const Bytes small = TextLike(20000);
    for (int i = 0; i < 50; ++i) {
        ZlibModeStream stream(6);
        ASSERT_EQ(stream.OneShot(small), Z_STREAM_END);
        EXPECT_EQ(ThreadsInProcess(), before);
    }
    {
        const Bytes large = TextLike(2 << 20);
        ZlibModeStream stream(6);
        ASSERT_EQ(stream.OneShot(large), Z_STREAM_END);
        // The process's pool: at most the stream's worker count.
        EXPECT_LE(ThreadsInProcess(), before + 3);
        EXPECT_TRUE(InflatesTo(stream.output, large));
    }
    EXPECT_EQ(ThreadsSettledAt(before), before);
}

}  // namespace
}  // namespace velmor::test
