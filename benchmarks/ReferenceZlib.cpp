// Compiled with Z_PREFIX against the benchmark's private zlib.
#include "ReferenceZlib.h"

#include <zlib.h>

#include <algorithm>

namespace velmor::bench::reference {

std::size_t DeflateInCalls(const unsigned char* data, std::size_t size, std::size_t callSize, int level) {
    z_stream strm{};
    deflateInit(&strm, level);
    std::vector<unsigned char> out(deflateBound(&strm, static_cast<uLong>(callSize)) + 64);
    std::size_t offset = 0;
    int result = Z_OK;
    do {
        const std::size_t length = std::min(callSize, size - offset);
        strm.next_in = const_cast<Bytef*>(data + offset);
        strm.avail_in = static_cast<uInt>(length);
        offset += length;
        const int flush = offset == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            strm.next_out = out.data();
            strm.avail_out = static_cast<uInt>(out.size());
            result = deflate(&strm, flush);
        } while (strm.avail_out == 0);
    } while (result != Z_STREAM_END);
    const std::size_t total = strm.total_out;
    deflateEnd(&strm);
    return total;
}

std::size_t CanonicalLoop(const unsigned char* data, std::size_t size, int level) {
    constexpr std::size_t kChunk = 16384;
    z_stream strm{};
    deflateInit(&strm, level);
    unsigned char out[kChunk];
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t length = std::min(kChunk, size - offset);
        strm.next_in = const_cast<Bytef*>(data + offset);
        strm.avail_in = static_cast<uInt>(length);
        offset += length;
        flush = offset == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            strm.next_out = out;
            strm.avail_out = kChunk;
            deflate(&strm, flush);
        } while (strm.avail_out == 0);
    } while (flush != Z_FINISH);
    const std::size_t total = strm.total_out;
    deflateEnd(&strm);
    return total;
}

}  // namespace velmor::bench::reference
