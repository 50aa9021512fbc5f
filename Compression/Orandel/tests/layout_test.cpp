/*
 * Tests the stream-format helpers: windowBits parsing into a wrapper and window size, header and
 * trailer bytes, slice check values combined into one stream check, and the short-call test.
 * Header and check results are compared with zlib's own output or checksums, so the engine's
 * framing matches zlib's.
 */
#include <gtest/gtest.h>

#include "StreamLayout.h"
#include "support/TestSupport.h"

namespace velmor::layout {
namespace {

// A zlib windowBits of 8 is accepted and raised to 9, while raw -8 is refused. Gzip is 16 plus the
// bits, so 24 is refused, 25 gives 9 and 31 gives 15. Zero is refused.
TEST(WindowBits, ReadAsZlibReadsThem) {
    const struct {
        int windowBits;
        bool accepted;
        Wrapper wrapper;
        int bits;
    } cases[] = {
        {15, true, Wrapper::Zlib, 15}, {9, true, Wrapper::Zlib, 9},   {8, true, Wrapper::Zlib, 9},
        {7, false, Wrapper::Zlib, 0},  {16, false, Wrapper::Zlib, 0}, {-15, true, Wrapper::Raw, 15},
        {-9, true, Wrapper::Raw, 9},   {-8, false, Wrapper::Raw, 0},  {-16, false, Wrapper::Raw, 0},
        {31, true, Wrapper::Gzip, 15}, {25, true, Wrapper::Gzip, 9},  {24, false, Wrapper::Gzip, 0},
        {32, false, Wrapper::Gzip, 0}, {0, false, Wrapper::Zlib, 0}};
    for (const auto& c : cases) {
        StreamFormat format;
        ASSERT_EQ(ParseWindowBits(c.windowBits, &format), c.accepted) << c.windowBits;
        if (!c.accepted) continue;
        EXPECT_EQ(format.wrapper, c.wrapper) << c.windowBits;
        EXPECT_EQ(format.windowBits, c.bits) << c.windowBits;
    }
}

TEST(Header, ZlibHeaderBytesFollowLevelStrategyAndWindow) {
    const struct {
        int windowBits, level, strategy;
        const char* bytes;
    } cases[] = {
        {15, 0, Z_DEFAULT_STRATEGY, "78 01"},
        {15, 1, Z_DEFAULT_STRATEGY, "78 01"},
        {15, 2, Z_DEFAULT_STRATEGY, "78 5E"},
        {15, 5, Z_FILTERED, "78 5E"},
        {15, 6, Z_DEFAULT_STRATEGY, "78 9C"},
        {15, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, "78 9C"},
        {15, 7, Z_DEFAULT_STRATEGY, "78 DA"},
        {15, 9, Z_FILTERED, "78 DA"},
        {15, 9, Z_HUFFMAN_ONLY, "78 01"},
        {15, 6, Z_RLE, "78 01"},
        {15, 9, Z_FIXED, "78 01"},
        {12, 9, Z_DEFAULT_STRATEGY, "48 C7"},
        {8, 1, Z_DEFAULT_STRATEGY, "18 19"},
        {9, 1, Z_DEFAULT_STRATEGY, "18 19"},
    };
    for (const auto& c : cases) {
        StreamFormat format;
        ASSERT_TRUE(ParseWindowBits(c.windowBits, &format));
        unsigned char header[kMaxHeaderSize];
        // The arguments are format, level, strategy, whether a dictionary is set, the dictionary's
        // id and the output buffer; the return value is the header length.
        const std::size_t length = WriteHeader(format, c.level, c.strategy, false, 0, header);
        EXPECT_EQ(test::Hex(header, length), c.bytes)
            << c.windowBits << " " << c.level << " " << c.strategy;
        // zlib writes the same two bytes at the head of its own stream.
        const test::Bytes reference =
            test::ReferenceDeflate({1, 2, 3}, c.level, c.windowBits, 8, c.strategy);
        EXPECT_EQ(test::Hex(reference.data(), 2), c.bytes);
    }
}

TEST(Header, GzipAndDictionaryHeadersMatchZlibs) {
    for (int level : {1, 6, 9}) {
        const test::Bytes reference =
            test::ReferenceDeflate({1, 2, 3}, level, 31, 8, Z_DEFAULT_STRATEGY);
        unsigned char header[kMaxHeaderSize];
        // The gzip header is 10 bytes for each level and matches zlib's byte for byte.
        ASSERT_EQ(WriteHeader({Wrapper::Gzip, 15}, level, Z_DEFAULT_STRATEGY, false, 0, header),
                  10u);
        EXPECT_EQ(test::Hex(header, 10), test::Hex(reference.data(), 10)) << level;
    }
    unsigned char header[kMaxHeaderSize];
    ASSERT_EQ(WriteHeader({Wrapper::Zlib, 15}, 6, Z_DEFAULT_STRATEGY, true, 0x01020304, header),
              6u);
    // With a dictionary, the two header bytes are followed by the dictionary id in big-endian
    // order, six bytes in all.
    EXPECT_EQ(test::Hex(header, 6), "78 BB 01 02 03 04");
    // A raw stream gets no header, even with a dictionary.
    EXPECT_EQ(WriteHeader({Wrapper::Raw, 15}, 6, Z_DEFAULT_STRATEGY, true, 1, header), 0u);
}

TEST(Checks, CombinedSlicesEqualOnePass) {
    const test::Bytes data = test::TextLike(100000);
    for (Wrapper wrapper : {Wrapper::Zlib, Wrapper::Gzip}) {
        uLong combined = InitialCheck(wrapper);
        // Slices of 7919 bytes do not divide 100000, so the last slice is shorter and the combine
        // must use its true length.
        for (std::size_t start = 0; start < data.size(); start += 7919) {
            const auto length = static_cast<uInt>(std::min<std::size_t>(7919, data.size() - start));
            combined = CombineChecks(wrapper, combined,
                                     SliceCheck(wrapper, data.data() + start, length), length);
        }
        EXPECT_EQ(combined, wrapper == Wrapper::Zlib ? test::Adler32(data) : test::Crc32(data));
    }
    // The raw wrapper has no check, and its slice check is always 1.
    EXPECT_EQ(SliceCheck(Wrapper::Raw, data.data(), 10), 1u);
}

TEST(Trailer, BigEndianAdlerOrLittleEndianCrcAndLength) {
    unsigned char trailer[kMaxTrailerSize];
    ASSERT_EQ(WriteTrailer(Wrapper::Zlib, 0x0800F0F0, 0, trailer), 4u);
    EXPECT_EQ(test::Hex(trailer, 4), "08 00 F0 F0");
    // The length has a bit above 32 bits set, and only its low 32 bits reach the trailer, as AA 00
    // 00 00.
    ASSERT_EQ(WriteTrailer(Wrapper::Gzip, 0x11223344, static_cast<uLong>(0x1000000AA), trailer),
              8u);
    EXPECT_EQ(test::Hex(trailer, 8), "44 33 22 11 AA 00 00 00");
    EXPECT_EQ(WriteTrailer(Wrapper::Raw, 5, 5, trailer), 0u);
}

TEST(ShortCall, ComparesTheOutputSpaceWithTheInputsBound) {
    // The bound is input plus 10 in both small cases: output space of 10 or 110 is short, and 11
    // or 111 is not.
    EXPECT_TRUE(IsShortCall(0, 10));
    EXPECT_FALSE(IsShortCall(0, 11));
    EXPECT_TRUE(IsShortCall(100, 110));
    EXPECT_FALSE(IsShortCall(100, 111));
    EXPECT_TRUE(IsShortCall(1000000, 10000));
    // At the uInt maximum, the bound computed from the input must not wrap and turn the call into
    // a long one.
    EXPECT_TRUE(IsShortCall(0xFFFFFFFFu, 0xFFFFFFFFu));
}

}  // namespace
}  // namespace velmor::layout
