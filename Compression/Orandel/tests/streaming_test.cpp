// zlib's canonical streaming loop, as its examples write it, against the library.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "support/HostStream.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

// Feeds `chunk` bytes per call, hands out `chunk` bytes of output space, calls again while the
// space was filled, and checks each call as the loop's own assertions do.
Bytes CanonicalLoop(const Bytes& input, std::size_t chunk, int workers) {
    HostStream stream(Z_DEFAULT_COMPRESSION, workers);
    EXPECT_EQ(stream.initResult, Z_OK);
    Bytes out(chunk);
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    do {
        const std::size_t length = std::min(chunk, input.size() - offset);
        stream.strm.next_in = const_cast<Bytef*>(input.data() + offset);
        stream.strm.avail_in = static_cast<uInt>(length);
        offset += length;
        flush = offset == input.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.strm.avail_out = static_cast<uInt>(chunk);
            stream.strm.next_out = out.data();
            result = deflate(&stream.strm, flush);
            EXPECT_NE(result, Z_STREAM_ERROR);
            stream.output.insert(stream.output.end(), out.data(), stream.strm.next_out);
        } while (stream.strm.avail_out == 0);
        EXPECT_EQ(stream.strm.avail_in, 0u);  // all input will be used
        if (stream.strm.avail_in != 0) break;
    } while (flush != Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);  // the stream is complete
    return stream.output;
}

TEST(CanonicalLoop, EveryChunkSizeAndKindOfInput) {
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {{"empty", {}},
                  {"tiny", TextLike(10)},
                  {"text", TextLike(300000)},
                  {"incompressible", Incompressible(200000)},
                  {"zeros", Zeros(500000)}};
    for (std::size_t chunk : {1, 7, 1024, 16384, 262144}) {
        for (const auto& input : inputs) {
            // Byte-sized chunks make one call per byte: keep those inputs small.
            const Bytes data(input.data.begin(),
                             input.data.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(
                                     input.data.size(), chunk < 1024 ? 5000 : input.data.size())));
            for (int workers : {1, 2, 4}) {
                const Bytes stream = CanonicalLoop(data, chunk, workers);
                EXPECT_TRUE(InflatesTo(stream, data))
                    << input.name << ", chunk " << chunk << ", " << workers << " workers";
            }
        }
    }
}

}  // namespace
}  // namespace velmor::test
