// Rules both engines keep: the parameters a stream was made with, the version test, zlib's
// no-progress rule, and the clamp of a bound to what uLong holds. (The default level is
// layout::EffectiveLevel's.)
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "StreamLayout.h"

namespace velmor {

struct StreamParameters {
    int level = Z_DEFAULT_COMPRESSION;
    int method = Z_DEFLATED;
    int windowBits = MAX_WBITS;
    int memLevel = 8;
    int strategy = Z_DEFAULT_STRATEGY;
};

// zlib's test of the caller's zlib.h: the same major version and the same record size.
inline bool VersionMatches(const char* version, int streamSize) {
    return version != nullptr && version[0] == ZLIB_VERSION[0] &&
           streamSize == static_cast<int>(sizeof(z_stream));
}

// zlib's deflate answers Z_BUF_ERROR to a call that brings no input, is not finishing, asks for no
// stronger flush than the last call, and gets no output: it would make no progress.
inline bool AsksNothingNew(int flush, int previousFlush, uInt availableIn, bool delivered) {
    return !delivered && availableIn == 0 && flush != Z_FINISH &&
           layout::FlushRank(flush) <= layout::FlushRank(previousFlush);
}

// A bound as uLong, which is 32 bits on Windows.
inline uLong ClampBound(std::uint64_t bound) {
    const auto largest = static_cast<std::uint64_t>(static_cast<uLong>(~uLong{0}));
    return static_cast<uLong>(std::min(bound, largest));
}

// zlib's message for a result code, as zlib's deflate sets it in msg.
inline char* MessageFor(int result) { return const_cast<char*>(zError(result)); }

}  // namespace velmor
