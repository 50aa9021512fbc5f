// Compiled with Z_PREFIX against the benchmark's private zlib: deflate here is zlib's own.
#include "ReferenceZlib.h"

namespace velmor::bench {

DeflateFunctions ReferenceZlib() {
    return {[](z_streamp strm, int level, int) { return deflateInit(strm, level); }, &deflate,
            &deflateEnd, &deflateBound};
}

}  // namespace velmor::bench
