// Test data and an independent zlib inflater for checking what the library writes. The inflater is
// a separate copy of zlib linked into the test, so checks never go through the library itself.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor::test {

using Bytes = std::vector<unsigned char>;

Bytes TextLike(std::size_t length, std::uint32_t seed = 1);
Bytes BinaryLike(std::size_t length, std::uint32_t seed = 1);
Bytes Incompressible(std::size_t length, std::uint32_t seed = 1);
Bytes Zeros(std::size_t length);

struct Inflated {
    int result = 0;            // zlib's last result; Z_STREAM_END for a complete stream
    std::size_t consumed = 0;  // compressed bytes read
    Bytes data;
};

// Inflates with zlib's inflate (windowBits as zlib's inflateInit2_ takes them), supplying
// `dictionary` when the stream asks for one.
Inflated Inflate(const Bytes& stream, int windowBits = 15, const Bytes& dictionary = {});

// True when `stream` is one complete stream, with nothing after it, that inflates to `expected`.
bool InflatesTo(const Bytes& stream, const Bytes& expected, int windowBits = 15,
                const Bytes& dictionary = {});

// zlib's own single-stream compression of `data`, for comparison.
Bytes ReferenceCompress(const Bytes& data, int level);
// zlib's own single-stream deflate of `data` in one call ending with `flush` (Z_FINISH, or
// Z_FULL_FLUSH for data that ends on a joint instead of a final block).
Bytes ReferenceDeflate(const Bytes& data, int level, int windowBits, int memLevel, int strategy,
                       int flush = Z_FINISH);

// zlib's deflateBound for a record without a deflate state.
unsigned long ReferenceBoundWithoutState(unsigned long length);

std::uint32_t Adler32(const Bytes& data);
std::uint32_t Crc32(const Bytes& data);

std::string Hex(const unsigned char* data, std::size_t length);

}  // namespace velmor::test
