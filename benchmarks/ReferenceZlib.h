// The deflate functions a benchmark loop calls: the library's exports, or zlib's own
// single-threaded deflate from a private copy linked into the benchmark (the exports' deflate is
// the parallel engine, so zlib's cannot be reached through them).
#pragma once

#include <zlib.h>

namespace velmor::bench {

struct DeflateFunctions {
    // Initialises a zlib-wrapped stream at `level`; `workers` counts only for the library.
    int (*init)(z_streamp strm, int level, int workers);
    int (*deflate)(z_streamp strm, int flush);
    int (*end)(z_streamp strm);
    uLong (*bound)(z_streamp strm, uLong sourceLength);
};

DeflateFunctions ReferenceZlib();

}  // namespace velmor::bench
