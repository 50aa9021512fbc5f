// The bytes the engine writes, through the exported interface, against the stream the layout
// prescribes built independently from zlib's raw deflate of each slice.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/HostStream.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

// Raw deflate of one slice on a fresh stream, ended by `flush`.
Bytes RawSlice(const unsigned char* data, std::size_t length, int level, int strategy, int flush) {
    // Window bits of -15 make raw deflate with no header or trailer, so slices can be laid one
    // after another behind a single header. Each slice starts on a fresh stream with an empty
    // window, so it never refers back into the slice before it.
    Bytes slice = ReferenceDeflate(Bytes(data, data + length), level, -15, 8, strategy, flush);
    EXPECT_FALSE(slice.empty());
    return slice;
}

// The stream for `calls` (each call's whole input, all with ample output space), compressed by
// `workers` workers, the last call finishing.
Bytes ExpectedStream(const std::vector<Bytes>& calls, int workers, int level,
                     int strategy = Z_DEFAULT_STRATEGY) {
    // The header is zlib's own for this level and strategy, taken from deflating nothing. The
    // resize keeps its two bytes and drops the empty block and checksum that follow them.
    Bytes stream = ReferenceDeflate({}, level, 15, 8, strategy);  // for its header
    stream.resize(2);
    // Collects the input of every call in order, because the trailer covers the whole stream and
    // not each call.
    Bytes all;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const Bytes& input = calls[c];
        all.insert(all.end(), input.begin(), input.end());
        const std::size_t n = static_cast<std::size_t>(workers);
        // A call shorter than the worker count gets one job per byte instead of empty jobs. An
        // empty call gets no jobs.
        const std::size_t jobs = std::min(input.size(), n);
        std::size_t offset = 0;
        for (std::size_t k = 0; k < jobs; ++k) {
            // The first size % n jobs take one extra byte. For example, 10 bytes over 4 workers
            // give 3, 3, 2, 2, and 3 bytes over 4 workers give 1, 1, 1.
            const std::size_t length = input.size() / n + (k < input.size() % n ? 1 : 0);
            // Only the last job of the last call ends the deflate stream. Every other slice ends
            // with a full flush, which byte-aligns it and closes it with an empty stored block:
            // the joint the next slice follows.
            const bool finishing = c + 1 == calls.size() && k + 1 == jobs;
            const Bytes slice = RawSlice(input.data() + offset, length, level, strategy,
                                         finishing ? Z_FINISH : Z_FULL_FLUSH);
            stream.insert(stream.end(), slice.begin(), slice.end());
            offset += length;
        }
    }
    // The zlib trailer is the Adler-32 of all input across all calls. The shifts 24, 16, 8, 0
    // write it most significant byte first.
    const std::uint32_t adler = Adler32(all);
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<unsigned char>(adler >> shift));
    return stream;
}

// Counts 00 00 FF FF, the length and complemented length of an empty stored block, which closes
// every full-flushed slice.
int CountJoints(const Bytes& stream) {
    int count = 0;
    for (std::size_t i = 0; i + 4 <= stream.size(); ++i) {
        count +=
            stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0xFF && stream[i + 3] == 0xFF;
    }
    return count;
}

std::string Tail(const Bytes& stream, std::size_t length) {
    // Hex of the last `length` bytes of the stream; the caller must ensure the stream holds at
    // least that many.
    return Hex(stream.data() + stream.size() - length, length);
}

TEST(Layout, OneFinishingCallIsHeaderSlicesJointsAndTheWholeChecksum) {
    // One MiB over four workers makes four slices. Only the last one finishes, so three joints are
    // expected.
    const Bytes input = TextLike(1 << 20);
    HostStream stream(6, 4);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    EXPECT_EQ(Hex(stream.output.data(), 2), "78 9C");
    EXPECT_EQ(stream.output, ExpectedStream({input}, 4, 6));
    EXPECT_EQ(CountJoints(stream.output), 3);
    EXPECT_TRUE(InflatesTo(stream.output, input));
}

TEST(Layout, MatchesTheSlicesForEveryLevelStrategyAndWorkerCount) {
    const Bytes input = BinaryLike(100000);
    // Seven workers do not divide 100000 evenly (100000 % 7 = 5), so the first five slices are one
    // byte longer than the other two.
    for (int workers : {1, 2, 3, 7}) {
        // Level 0 gives stored slices; Z_HUFFMAN_ONLY and Z_RLE are checked against zlib's slices
        // in the same way.
        for (int level : {0, 1, 5, 6, 9}) {
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
                HostStream stream(level, workers, 15, 8, strategy);
                ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
                EXPECT_EQ(stream.output, ExpectedStream({input}, workers, level, strategy))
                    << workers << " workers, level " << level << ", strategy " << strategy;
            }
        }
    }
}

TEST(Layout, FewerBytesThanWorkersGiveOneByteJobs) {
    const Bytes input = {'a', 'b', 'c'};
    HostStream stream(6, 4);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    // Three one-byte jobs make three slices. The first two end on joints and the third finishes,
    // so there are two joints.
    EXPECT_EQ(stream.output, ExpectedStream({input}, 4, 6));
    EXPECT_EQ(CountJoints(stream.output), 2);
}

TEST(Layout, EveryCallEndsOnAJointAndTheHeaderComesOnce) {
    const std::vector<Bytes> calls = {TextLike(30000, 1), TextLike(20000, 2), TextLike(10, 3),
                                      TextLike(40000, 4)};
    // Whatever flush the host asks for, a call that does not finish still closes its output on a
    // joint.
    for (int flush : {Z_NO_FLUSH, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK}) {
        HostStream stream(6, 3);
        Bytes sofar;
        for (std::size_t c = 0; c + 1 < calls.size(); ++c) {
            // 100000 bytes of output is ample for every call, so each call takes all its input in
            // one go.
            ASSERT_EQ(stream.Call(calls[c].data(), calls[c].size(), 100000, flush), Z_OK);
            // This holds even under Z_NO_FLUSH: the call's last slice is full-flushed, and a flush
            // ends with an empty stored block.
            EXPECT_EQ(Tail(stream.output, 4), "00 00 FF FF");
            // What was written so far inflates to all input so far.
            sofar.insert(sofar.end(), calls[c].begin(), calls[c].end());
            // Z_OK rather than Z_STREAM_END, since no final block has been written yet.
            const Inflated partial = Inflate(stream.output);
            EXPECT_EQ(partial.result, Z_OK);
            EXPECT_EQ(partial.data, sofar);
        }
        ASSERT_EQ(stream.Call(calls.back().data(), calls.back().size(), 100000, Z_FINISH),
                  Z_STREAM_END);
        // Matching ExpectedStream shows that each call is split on its own. For example, the
        // 10-byte call becomes three slices of 4, 3 and 3 bytes, and the header appears only
        // before the first call.
        EXPECT_EQ(stream.output, ExpectedStream(calls, 3, 6)) << flush;
    }
}

TEST(Layout, StoredSlicesJoinWithFiveByteJoints) {
    // 4000 bytes over four workers give four 1000-byte stored slices.
    const Bytes input = Incompressible(4000);
    HostStream stream(0, 4);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    EXPECT_EQ(stream.output, ExpectedStream({input}, 4, 0));
    // Three slices, each a stored block of 1000 bytes followed by 00 00 00 FF FF.
    for (std::size_t k = 0; k < 3; ++k) {
        // Each slice takes a 5-byte stored-block header, 1000 bytes of data and a 5-byte joint
        // after the 2-byte zlib header. So for k = 0 the joint ends at 1012 and occupies bytes
        // 1007 to 1011.
        const std::size_t jointEnd = 2 + (k + 1) * (5 + 1000 + 5);
        // Stored data ends byte-aligned, so the empty block's three header bits fill a byte of
        // their own. That makes the joint five bytes here, against the four that CountJoints finds
        // after compressed data.
        EXPECT_EQ(Hex(stream.output.data() + jointEnd - 5, 5), "00 00 00 FF FF") << k;
    }
}

TEST(Layout, ChecksumWithAZeroLowHalfWhateverTheSplit) {
    Bytes input(256, 0xFF);
    // Adler-32's low half starts at 1 and adds each byte: 1 + 256 × 255 + 240 = 65521, which is
    // exactly the modulus, so it comes to zero.
    input.push_back(0xF0);
    for (int workers = 1; workers <= 8; ++workers) {
        // A split of 0 gives a first call with no input, and a split of 256 leaves only the final
        // byte for the finishing call.
        for (std::size_t split :
             {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{256}}) {
            HostStream stream(6, workers);
            ASSERT_EQ(stream.Call(input.data(), split, 1000, Z_NO_FLUSH), Z_OK);
            ASSERT_EQ(stream.Call(input.data() + split, input.size() - split, 1000, Z_FINISH),
                      Z_STREAM_END);
            // The trailer is big-endian, so the zero low half is the last two bytes whatever the
            // split or worker count.
            EXPECT_EQ(Tail(stream.output, 4), "08 00 00 00") << workers << " " << split;
            EXPECT_TRUE(InflatesTo(stream.output, input));
        }
    }
}

TEST(Layout, HeaderFollowsWindowBitsAndLevel) {
    const struct {
        int windowBits, level;
        const char* header;
    } cases[] = {
        {12, 9, "48 C7"}, {8, 1, "18 19"}, {15, 1, "78 01"}, {15, 3, "78 5E"}, {15, 7, "78 DA"}};
    const Bytes input = TextLike(5000);
    for (const auto& c : cases) {
        HostStream stream(c.level, 2, c.windowBits);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        EXPECT_EQ(Hex(stream.output.data(), 2), c.header);
        // The header written for a window of 8 names a window of 9 bits, so the inflater is given
        // 9.
        EXPECT_TRUE(InflatesTo(stream.output, input, c.windowBits == 8 ? 9 : c.windowBits));
    }
}

TEST(Layout, FinishingWithoutInputCompletesTheStream) {
    {
        HostStream fresh(6, 4);
        ASSERT_EQ(fresh.Call(nullptr, 0, 100, Z_FINISH), Z_STREAM_END);
        // Finishing a fresh stream writes the header, an empty final block (03 00) and the
        // Adler-32 of nothing, which is 1.
        EXPECT_EQ(Hex(fresh.output.data(), fresh.output.size()), "78 9C 03 00 00 00 00 01");
        // After the end, another finishing call keeps answering Z_STREAM_END and writes nothing.
        EXPECT_EQ(fresh.Call(nullptr, 0, 100, Z_FINISH), Z_STREAM_END);  // finished: nothing more
        EXPECT_EQ(fresh.output.size(), 8u);
    }
    const Bytes input = TextLike(50000);
    HostStream open(6, 4);
    ASSERT_EQ(open.Call(input.data(), input.size(), 100000, Z_NO_FLUSH), Z_OK);
    const std::size_t before = open.output.size();
    ASSERT_EQ(open.Call(nullptr, 0, 100, Z_FINISH), Z_STREAM_END);
    // The six bytes are the empty final block and the four-byte checksum; the earlier call's data
    // already ended on a joint.
    EXPECT_EQ(open.output.size(), before + 6);
    EXPECT_EQ(Hex(open.output.data() + before, 2), "03 00");
    EXPECT_TRUE(InflatesTo(open.output, input));
}

TEST(Layout, ACallWithoutInputWritesNothing) {
    HostStream stream(6, 2);
    // The first empty call answers Z_OK, but repeating it with nothing to do answers Z_BUF_ERROR,
    // as zlib does.
    EXPECT_EQ(stream.Call(nullptr, 0, 100, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(stream.Call(nullptr, 0, 10, Z_NO_FLUSH), Z_BUF_ERROR);
    EXPECT_TRUE(stream.output.empty());
    // Neither call consumed or wrote anything.
    EXPECT_EQ(stream.strm.total_in, 0u);
}

// Hosts loop while deflate answers Z_OK; without output space no call can make progress.
TEST(Layout, NoOutputSpaceAnswersBufErrorWithInputLeft) {
    const unsigned char byte = 'x';
    for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH}) {
        HostStream stream(6, 2);
        // With no output space the input byte stays unconsumed.
        EXPECT_EQ(stream.Call(&byte, 1, 0, flush), Z_BUF_ERROR) << flush;
        EXPECT_EQ(stream.strm.avail_in, 1u);
        EXPECT_EQ(stream.strm.total_in, 0u);
        EXPECT_EQ(stream.Call(nullptr, 0, 0, flush), Z_BUF_ERROR) << flush;
        EXPECT_TRUE(stream.output.empty());
        // After the refusals the stream is still usable, and a call with room finishes it.
        ASSERT_EQ(stream.Call(&byte, 1, 100, Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(InflatesTo(stream.output, Bytes{'x'}));
    }
}

// A flush point must be one an inflater can decode up to, even before any data: zlib writes the
// header and an empty stored block there, and so must the engine.
TEST(Layout, FlushBeforeAnyInputWritesHeaderAndEmptyStoredBlock) {
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
        HostStream stream(6, 2);
        EXPECT_EQ(stream.Call(nullptr, 0, 100, flush), Z_OK);
        // The flush point is the header followed by an empty stored block.
        EXPECT_EQ(Hex(stream.output.data(), stream.output.size()), "78 9C 00 00 00 FF FF") << flush;
        // A second identical flush has nothing new to mark and is refused.
        EXPECT_EQ(stream.Call(nullptr, 0, 100, flush), Z_BUF_ERROR) << "nothing more to flush";
        const Bytes input = TextLike(3000);
        ASSERT_EQ(stream.Call(input.data(), input.size(), 10000, Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(InflatesTo(stream.output, input));
    }
    // The raw stream's flush point decodes on its own.
    HostStream raw(6, 2, -15);
    EXPECT_EQ(raw.Call(nullptr, 0, 100, Z_FULL_FLUSH), Z_OK);
    // In the raw form the flush point is just the empty stored block, with no header.
    EXPECT_EQ(Hex(raw.output.data(), raw.output.size()), "00 00 00 FF FF");
    const Inflated flushPoint = Inflate(raw.output, -15);
    // The inflater consumed every byte and produced nothing, so the flush point decodes on its
    // own.
    EXPECT_EQ(flushPoint.consumed, raw.output.size());
    EXPECT_TRUE(flushPoint.data.empty());
}

// git writes each object with `while (deflate(&s, Z_NO_FLUSH) == Z_OK);` once its input is given:
// a call that can make no progress must say so, or that loop never ends.
TEST(Layout, ACallThatCanDoNothingAnswersBufErrorLikeZlib) {
    const Bytes input = TextLike(5000);
    for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
        HostStream stream(6, 2);
        // The first call gives all input. Later calls only drain what is pending and ask for the
        // flush.
        ASSERT_EQ(stream.Call(input.data(), input.size(), 4096, Z_NO_FLUSH), Z_OK);
        int calls = 0;
        int result;
        // The counter stops the loop at 100 calls, so an engine that kept answering Z_OK fails the
        // expectation instead of hanging the test.
        while ((result = stream.Call(nullptr, 0, 4096, flush)) == Z_OK && ++calls < 100) {
        }
        EXPECT_EQ(result, Z_BUF_ERROR) << flush;
        // A flush stronger than the previous call's completes at once (the data already ends
        // on a joint); repeating it can do nothing more.
        EXPECT_LE(calls, flush == Z_NO_FLUSH ? 0 : 1) << flush;
        ASSERT_EQ(stream.Call(nullptr, 0, 4096, Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(InflatesTo(stream.output, input));
    }
}

TEST(Layout, AFirstCallWithTinyOutputKeepsTheHeader) {
    const Bytes input = TextLike(3000);
    HostStream stream(6, 4);
    std::size_t offset = 0;
    int result = Z_OK;
    // One byte of output space per call, as the smallest possible host buffer.
    while (result == Z_OK) {
        // Input is offered in pieces of at most 700 bytes; only the piece reaching the end asks to
        // finish.
        const std::size_t chunk = std::min<std::size_t>(input.size() - offset, 700);
        const std::size_t consumedBefore = stream.strm.total_in;
        result = stream.Call(input.data() + offset, chunk, 1,
                             offset + chunk == input.size() ? Z_FINISH : Z_NO_FLUSH);
        // The offset moves on only by what the call consumed, so input that was not taken is
        // offered again next time.
        offset += stream.strm.total_in - consumedBefore;
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(Hex(stream.output.data(), 2), "78 9C");
    EXPECT_TRUE(InflatesTo(stream.output, input));
}

TEST(Layout, InputAfterTheEndIsRefusedAsZlibDoes) {
    const Bytes input = TextLike(1000);
    HostStream stream(6, 2);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    const std::size_t size = stream.output.size();
    // Finishing again with input after the end answers Z_BUF_ERROR and leaves the input untouched.
    EXPECT_EQ(stream.Call(input.data(), input.size(), 5000, Z_FINISH), Z_BUF_ERROR);
    EXPECT_EQ(stream.strm.avail_in, input.size());
    // Offering input without a finish after the end is a stream error.
    EXPECT_EQ(stream.Call(input.data(), input.size(), 5000, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(stream.Call(nullptr, 0, 5000, Z_FINISH), Z_STREAM_END);
    // None of these calls added output.
    EXPECT_EQ(stream.output.size(), size);
}

TEST(Layout, ShortFinishingCallStillEndsTheStream) {
    // A million zeros into ten thousand bytes: the call is short, yet everything fits, so it
    // takes all input and completes the stream rather than leave it unfinished.
    const Bytes input = Zeros(1000000);
    HostStream stream(6, 4);
    // Ten thousand bytes hold the compressed zeros, so the single call ends the stream instead of
    // answering Z_OK.
    EXPECT_EQ(stream.Call(input.data(), input.size(), 10000, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.strm.avail_in, 0u);
    EXPECT_TRUE(InflatesTo(stream.output, input));
}

TEST(Wrappers, GzipIsOneValidMemberWithWholeInputCrcAndLength) {
    const Bytes input = TextLike(300000);
    for (int workers : {1, 3}) {
        HostStream stream(6, workers, 31);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        // For gzip, `adler` holds the CRC-32 of the input instead of Adler-32.
        EXPECT_EQ(stream.strm.adler, Crc32(input));
        // At least the 10-byte gzip header and the 8-byte trailer.
        ASSERT_GE(stream.output.size(), 18u);
        EXPECT_EQ(Hex(stream.output.data(), 3), "1F 8B 08");
        const std::size_t n = stream.output.size();
        std::uint32_t crc = 0, size = 0;
        // The trailer is a little-endian CRC-32 followed by a little-endian input length. Counting
        // i down from 3 builds each value from its most significant byte.
        for (int i = 3; i >= 0; --i) {
            crc = crc << 8 | stream.output[n - 8 + static_cast<std::size_t>(i)];
            size = size << 8 | stream.output[n - 4 + static_cast<std::size_t>(i)];
        }
        EXPECT_EQ(crc, Crc32(input));
        EXPECT_EQ(size, input.size());
        EXPECT_TRUE(InflatesTo(stream.output, input, 31));
        if (workers == 1) {
            // With a single worker there is only one slice, so the output matches zlib's byte for
            // byte.
            EXPECT_EQ(stream.output, ReferenceDeflate(input, 6, 31, 8, Z_DEFAULT_STRATEGY));
        }
    }
}

TEST(Wrappers, RawDeflateKeepsItsFinalBlockIntact) {
    const Bytes input = BinaryLike(200000);
    for (int workers : {1, 4}) {
        HostStream stream(9, workers, -15);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        // The raw stream has no trailer, so it must end on a final block that the inflater
        // accepts.
        EXPECT_TRUE(InflatesTo(stream.output, input, -15));
        if (workers == 1) {
            EXPECT_EQ(stream.output, ReferenceDeflate(input, 9, -15, 8, Z_DEFAULT_STRATEGY));
        }
        HostStream empty(9, workers, -15);
        ASSERT_EQ(empty.Call(nullptr, 0, 100, Z_FINISH), Z_STREAM_END);
        // Raw finishing without input is just the empty final block.
        EXPECT_EQ(Hex(empty.output.data(), empty.output.size()), "03 00");
    }
}

TEST(DeflateBound, OneFinishingCallAlwaysEnds) {
    const struct {
        int level, windowBits, memLevel, strategy;
    } settings[] = {{6, 15, 8, Z_DEFAULT_STRATEGY}, {0, 15, 8, Z_DEFAULT_STRATEGY},
                    {9, 9, 1, Z_DEFAULT_STRATEGY},  {1, 31, 9, Z_FIXED},
                    {9, -15, 1, Z_HUFFMAN_ONLY},    {4, 15, 2, Z_RLE}};
    for (int workers : {1, 2, 5, 9}) {
        for (const auto& s : settings) {
            // Lengths 0 to 10 include inputs shorter than the worker count, and 200001 leaves a
            // remainder for every count tried.
            for (std::size_t length : {0, 1, 2, 4, 5, 8, 9, 10, 17, 100, 1000, 65536, 200001}) {
                for (const Bytes& input : {Incompressible(length, 9), TextLike(length, 9)}) {
                    HostStream stream(s.level, workers, s.windowBits, s.memLevel, s.strategy);
                    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END)
                        << workers << " workers, level " << s.level << ", memLevel " << s.memLevel
                        << ", length " << length;
                }
            }
        }
    }
}

TEST(StreamFunctions, ResetReusesTheStream) {
    const Bytes first = TextLike(50000, 1), second = TextLike(70000, 2);
    HostStream stream(6, 3);
    ASSERT_EQ(stream.OneShot(first), Z_STREAM_END);
    // Reset restarts the counters and checksum while keeping the level and worker count.
    ASSERT_EQ(deflateReset(&stream.strm), Z_OK);
    EXPECT_EQ(stream.strm.total_in, 0u);
    // 1 is the starting value of Adler-32.
    EXPECT_EQ(stream.strm.adler, 1u);
    stream.output.clear();
    ASSERT_EQ(stream.OneShot(second), Z_STREAM_END);
    // The reused stream writes what a new one would, with its own header.
    EXPECT_EQ(stream.output, ExpectedStream({second}, 3, 6));
}

TEST(StreamFunctions, ParamsChangesTheLevelBetweenCalls) {
    const Bytes a = TextLike(40000, 1), b = TextLike(40000, 2);
    HostStream stream(1, 2);
    // Changing the level before any output also changes the header the first call writes.
    ASSERT_EQ(deflateParams(&stream.strm, 9, Z_DEFAULT_STRATEGY), Z_OK);  // before any output
    ASSERT_EQ(stream.Call(a.data(), a.size(), 100000, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(Hex(stream.output.data(), 2), "78 DA");
    ASSERT_EQ(deflateParams(&stream.strm, 1, Z_FILTERED), Z_OK);
    // 10 is outside levels 0 to 9 and is refused.
    EXPECT_EQ(deflateParams(&stream.strm, 10, Z_DEFAULT_STRATEGY), Z_STREAM_ERROR);
    ASSERT_EQ(stream.Call(b.data(), b.size(), 100000, Z_FINISH), Z_STREAM_END);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(InflatesTo(stream.output, both));
    // The second call's slices are those of level 1.
    const Bytes tail = RawSlice(b.data() + 20000, 20000, 1, Z_FILTERED, Z_FINISH);
    // Each byte in the Hex form takes three characters except the last, so the substring covers
    // the slice and stops before the checksum.
    EXPECT_EQ(Tail(stream.output, tail.size() + 4).substr(0, tail.size() * 3 - 1),
              Hex(tail.data(), tail.size()));
}

TEST(StreamFunctions, DictionaryIsUsedByTheFirstSliceAndNamedInTheHeader) {
    const Bytes dictionary = TextLike(2000, 7);
    const Bytes input = TextLike(30000, 7);
    HostStream stream(6, 2);
    ASSERT_EQ(
        deflateSetDictionary(&stream.strm, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Z_OK);
    // After a dictionary is set, `adler` holds its Adler-32, which the header names.
    EXPECT_EQ(stream.strm.adler, Adler32(dictionary));
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    // The second header byte now has the preset-dictionary flag set.
    EXPECT_EQ(Hex(stream.output.data(), 2), "78 BB");
    // Without the dictionary the inflater stops and asks for it.
    EXPECT_EQ(Inflate(stream.output).result, Z_NEED_DICT);
    EXPECT_TRUE(InflatesTo(stream.output, input, 15, dictionary));
    // Only before the first output, and never for gzip.
    EXPECT_EQ(deflateSetDictionary(&stream.strm, dictionary.data(), 10), Z_STREAM_ERROR);
    HostStream gzip(6, 2, 31);
    EXPECT_EQ(deflateSetDictionary(&gzip.strm, dictionary.data(), 10), Z_STREAM_ERROR);
}

// Found by fuzzing: the first worker kept a preset dictionary through deflateReset, so the new
// stream referred back into data its header no longer named.
TEST(StreamFunctions, ResetForgetsAPresetDictionary) {
    const Bytes dictionary = TextLike(500, 3);
    const Bytes input = TextLike(64000, 3);
    // 15 tests the zlib wrapper and -9 a raw stream with a small window.
    for (int windowBits : {15, -9}) {
        HostStream stream(6, 1, windowBits);
        ASSERT_EQ(deflateSetDictionary(&stream.strm, dictionary.data(),
                                       static_cast<uInt>(dictionary.size())),
                  Z_OK);
        ASSERT_EQ(deflateReset(&stream.strm), Z_OK);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        EXPECT_TRUE(InflatesTo(stream.output, input, windowBits)) << windowBits;
        // After the reset the output equals zlib's output without any dictionary.
        EXPECT_EQ(stream.output, ReferenceDeflate(input, 6, windowBits, 8, Z_DEFAULT_STRATEGY))
            << windowBits;
    }
}

TEST(StreamFunctions, CopyAndPrimeRefuseAndChangeNothing) {
    const Bytes input = TextLike(10000);
    HostStream stream(6, 2);
    z_stream copy{};
    EXPECT_EQ(deflateCopy(&copy, &stream.strm), Z_STREAM_ERROR);
    // The refused copy gets no state of its own.
    EXPECT_EQ(copy.state, nullptr);
    EXPECT_EQ(deflatePrime(&stream.strm, 3, 5), Z_STREAM_ERROR);
    ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
    // Neither refusal disturbs the stream: its output is still the expected layout.
    EXPECT_EQ(stream.output, ExpectedStream({input}, 2, 6));
}

}  // namespace
}  // namespace velmor::test
