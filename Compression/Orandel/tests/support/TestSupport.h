// Test data and an independent zlib inflater for checking what the library writes. The inflater is
// a separate copy of zlib linked into the test, so checks never go through the library itself.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One deflate stream of the test's own zlib, driven call by call as a host drives the library's,
// so that both can be compared on the same calls.
class ReferenceStream {
  public:
    ReferenceStream(int level, int windowBits = 15, int memLevel = 8, int strategy = 0);
    ~ReferenceStream();
    ReferenceStream(const ReferenceStream&) = delete;
    ReferenceStream& operator=(const ReferenceStream&) = delete;

    // One deflate call with exactly `space` bytes of output space; appends what it wrote.
    int Call(const unsigned char* input, std::size_t length, std::size_t space, int flush);
    int Params(int level, int strategy);
    int SetDictionary(const Bytes& dictionary);
    int Reset();

    int initResult = 0;
    Bytes output;
    // The record's fields after the last call.
    unsigned availIn = 0;
    unsigned long totalIn = 0;
    unsigned long totalOut = 0;
    unsigned long adler = 0;
    int dataType = 0;

  private:
    struct Stream;
    void ReadFields();
    std::unique_ptr<Stream> stream_;
};

// zlib's deflateBound for a record without a deflate state.
unsigned long ReferenceBoundWithoutState(unsigned long length);

std::uint32_t Adler32(const Bytes& data);
std::uint32_t Crc32(const Bytes& data);

std::string Hex(const unsigned char* data, std::size_t length);

}  // namespace velmor::test
