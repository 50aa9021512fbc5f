// The input layouts of the fuzz targets, shared by the targets, which read inputs in them, and by
// make_fuzz_seeds, which writes seeds in them: the tables that choice bytes index, and names for
// the indexes the seeds use. A changed table shows here, where the names' checks fail to compile.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace velmor::fuzz {

// fuzz_deflate_calls: the stream's parameters, then operations of one selector byte each.
namespace deflate_calls {

// Worker counts of deflateInit2_Core, the refused ones included.
inline constexpr int kWorkers[] = {1, 2, 3, 4, 5, 7, 8, 16, -1, 0, 65, -2};
enum Workers : std::uint8_t {
    kOneWorker = 0,
    kTwoWorkers = 1,
    kThreeWorkers = 2,
    kFourWorkers = 3,
    kEightWorkers = 6
};
static_assert(kWorkers[kOneWorker] == 1 && kWorkers[kTwoWorkers] == 2 &&
              kWorkers[kThreeWorkers] == 3 && kWorkers[kFourWorkers] == 4 &&
              kWorkers[kEightWorkers] == 8);

// windowBits of the three wrappers, and refused values.
inline constexpr int kWindowBits[] = {15, 15, 9,  12, 14, 8,  -15, -9, -12,
                                      -8, 31, 25, 28, 24, 16, -16, 0,  7};
enum WindowBits : std::uint8_t {
    kZlib15 = 0,
    kZlib9 = 2,
    kZlib12 = 3,
    kRaw15 = 6,
    kRaw9 = 7,
    kGzip31 = 10,
    kGzip25 = 11
};
static_assert(kWindowBits[kZlib15] == 15 && kWindowBits[kZlib9] == 9 &&
              kWindowBits[kZlib12] == 12 && kWindowBits[kRaw15] == -15 &&
              kWindowBits[kRaw9] == -9 && kWindowBits[kGzip31] == 31 && kWindowBits[kGzip25] == 25);

// The flush value of a deflate call, invalid ones included.
inline constexpr int kFlushes[] = {Z_NO_FLUSH,   Z_NO_FLUSH, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH,
                                   Z_FULL_FLUSH, Z_FINISH,   Z_BLOCK,         Z_FINISH,
                                   Z_NO_FLUSH,   -1,         Z_TREES,         Z_SYNC_FLUSH};
enum Flush : std::uint8_t {
    kNoFlush = 0,
    kPartial = 2,
    kSync = 3,
    kFull = 4,
    kFinish = 5,
    kBlock = 6
};
static_assert(kFlushes[kNoFlush] == Z_NO_FLUSH && kFlushes[kPartial] == Z_PARTIAL_FLUSH &&
              kFlushes[kSync] == Z_SYNC_FLUSH && kFlushes[kFull] == Z_FULL_FLUSH &&
              kFlushes[kFinish] == Z_FINISH && kFlushes[kBlock] == Z_BLOCK);

// How much of the input not yet taken a deflate call offers (the choice modulo kChunkChoices).
enum Chunk : std::uint8_t {
    kAllInput = 0,
    kChunkByte = 1,    // the call's chunk byte
    kHalfAndByte = 2,  // half of what is left, plus the chunk byte
    kNoInput = 3,
    kChunkChoices = 4
};

// The output space of a deflate call (the choice modulo kSpaceChoices).
enum Space : std::uint8_t {
    kNoSpace = 0,
    kTiny = 1,   // 1 to 16 bytes
    kSmall = 2,  // below 1 KiB
    kBound = 3,  // deflateBound of the chunk
    kShort = 4,  // the call's 16-bit value
    kHalf = 5,   // half the chunk, plus one
    kSpaceChoices = 6
};

// The operation selector (the choice modulo kOperationChoices): the named ones, and a deflate call
// for every other value.
enum Operation : std::uint8_t {
    kCall = 0,
    kFeed = 7,
    kGenerate = 8,
    kParams = 9,
    kReset = 10,
    kDictionary = 11,
    kOneShot = 12,
    kFinishAndReopen = 13,
    kAbandon = 14,
    kOperationChoices = 16
};

// Generated data (the choice modulo kGeneratedChoices).
enum GeneratedKind : std::uint8_t {
    kText = 0,
    kBinary = 1,
    kRandom = 2,
    kZeros = 3,
    kGeneratedChoices = 4
};

}  // namespace deflate_calls

// fuzz_inflate_checksums: four choice bytes, then the data.
namespace inflate_checksums {

// windowBits of the inflate stream: every kind, automatic detection and refused values.
inline constexpr int kWindowBits[] = {15, 0, 8, 9, 12, -15, -8, -9, 31, 25, 47, 40, 7, 16, -16, 48};
enum WindowBits : std::uint8_t { kZlib = 0, kFromHeader = 1, kRaw = 5, kGzip = 8, kAutomatic = 10 };
static_assert(kWindowBits[kZlib] == 15 && kWindowBits[kFromHeader] == 0 &&
              kWindowBits[kRaw] == -15 && kWindowBits[kGzip] == 31 &&
              kWindowBits[kAutomatic] == 47);

}  // namespace inflate_checksums
}  // namespace velmor::fuzz
