// A host's view of one deflate stream through the exported interface, for tests compiled against
// the system's <zlib.h> and linked with the library.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "velmor/velmor.h"

namespace velmor::test {

class HostStream {
  public:
    // threads 0 uses deflateInit2_ (one worker per processor).
    HostStream(int level, int threads, int windowBits = 15, int memLevel = 8,
               int strategy = Z_DEFAULT_STRATEGY) {
        initResult =
            threads == 0
                ? deflateInit2(&strm, level, Z_DEFLATED, windowBits, memLevel, strategy)
                : deflateInit2_Core(&strm, level, Z_DEFLATED, windowBits, memLevel, strategy,
                                    ZLIB_VERSION, static_cast<int>(sizeof(z_stream)), threads);
    }
    ~HostStream() {
        if (strm.state != Z_NULL) deflateEnd(&strm);
    }
    HostStream(const HostStream&) = delete;
    HostStream& operator=(const HostStream&) = delete;

    // One deflate call with exactly `space` bytes of output space; appends what it wrote.
    int Call(const unsigned char* input, std::size_t length, std::size_t space, int flush) {
        std::vector<unsigned char> out(std::max<std::size_t>(space, 1));
        strm.next_in = const_cast<Bytef*>(input);
        strm.avail_in = static_cast<uInt>(length);
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(space);
        const int result = deflate(&strm, flush);
        output.insert(output.end(), out.data(), strm.next_out);
        return result;
    }

    // deflateParams with `space` bytes of output space, which zlib may use to compress what it
    // holds with the old parameters; appends what it wrote.
    int Params(int level, int strategy, std::size_t space = 1 << 16) {
        std::vector<unsigned char> out(std::max<std::size_t>(space, 1));
        strm.next_in = Z_NULL;
        strm.avail_in = 0;
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(space);
        const int result = deflateParams(&strm, level, strategy);
        output.insert(output.end(), out.data(), strm.next_out);
        return result;
    }

    // Everything in one finishing call with an output buffer of deflateBound's size.
    int OneShot(const std::vector<unsigned char>& input) {
        return Call(input.data(), input.size(),
                    deflateBound(&strm, static_cast<uLong>(input.size())), Z_FINISH);
    }

    z_stream strm{};
    int initResult = Z_OK;
    std::vector<unsigned char> output;
};

}  // namespace velmor::test
