// The bytes around the deflate data: how the windowBits argument selects a wrapper, the header and
// trailer of each wrapper, the checksum of a slice and how slice checksums combine, and the bounds
// that size output space. Workers compress raw deflate; everything here is written by the engine.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace velmor::layout {

enum class Wrapper { Zlib, Gzip, Raw };

struct StreamFormat {
    Wrapper wrapper = Wrapper::Zlib;
    int windowBits = 15;  // of the deflate data: 9 to 15
};

// Reads windowBits as zlib does: 8..15 zlib wrapper (8 becomes 9), -8..-15 raw deflate, 24..31
// gzip. Returns false for every value zlib refuses with Z_STREAM_ERROR.
bool ParseWindowBits(int windowBits, StreamFormat* format);

// zlib's order of flush strength, in which Z_BLOCK ranks between Z_NO_FLUSH and Z_PARTIAL_FLUSH:
// a call without input counts as progress only with a flush stronger than the previous call's.
constexpr int FlushRank(int flush) { return flush * 2 - (flush > Z_FINISH ? 9 : 0); }

// zlib's reading of Z_DEFAULT_COMPRESSION.
int EffectiveLevel(int level);

constexpr std::size_t kMaxHeaderSize = 10;
constexpr std::size_t kMaxTrailerSize = 8;
std::size_t HeaderSize(Wrapper wrapper, bool hasDictionary);
std::size_t TrailerSize(Wrapper wrapper);

// Writes the stream header for the level and strategy the data is compressed with and returns its
// length. dictionaryId is written (zlib wrapper only) when hasDictionary is set.
std::size_t WriteHeader(const StreamFormat& format, int level, int strategy, bool hasDictionary,
                        uLong dictionaryId, unsigned char* out);

// Writes the trailer for the combined check value and total input length and returns its length.
std::size_t WriteTrailer(Wrapper wrapper, uLong check, uLong totalIn, unsigned char* out);

// An empty stored block that is not final, from a byte boundary: what a sync or full flush adds
// where there is no data to end.
constexpr unsigned char kEmptyStoredBlock[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};

// An empty final block with fixed codes. It completes a stream whose output so far ends on a byte
// boundary, as every call's output does.
constexpr unsigned char kEmptyFinalBlock[] = {0x03, 0x00};

// The check value of no data, of one slice, and of two consecutive runs of data.
uLong InitialCheck(Wrapper wrapper);
uLong SliceCheck(Wrapper wrapper, const Bytef* data, uInt length);
uLong CombineChecks(Wrapper wrapper, uLong first, uLong second, uLong secondLength);
// The check value `check` continued over `length` more bytes.
uLong ContinueCheck(Wrapper wrapper, uLong check, const Bytef* data, uInt length);

// zlib's reading of a first block's data type: Z_BINARY when a control byte that text does not
// use occurs, Z_TEXT when a text byte does and no such control byte, Z_BINARY otherwise.
int DetectDataType(const Bytef* data, std::size_t length);

// Whether a call's output space is below what its input may need (the test only decides how much
// input one batch of jobs may take): A + (A >> 12) + (A >> 14) + 11.
bool IsShortCall(uInt availableIn, uInt availableOut);
// The bound of no input: a call without input that offers less output space than this is short,
// and is refused with Z_BUF_ERROR when it finds nothing to deliver.
constexpr uInt kBoundOfNoInput = 11;

// An upper bound of the raw deflate data that one slice of `length` bytes compresses to at any
// level, strategy and memory level, including the joint or final block that ends it.
std::uint64_t SliceBound(std::uint64_t length);

}  // namespace velmor::layout
