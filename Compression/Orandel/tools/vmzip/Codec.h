// Moves a whole stream of bytes from one file descriptor to another through the zlib interface,
// in large calls, never holding the whole file in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vmzip {

struct CodecResult {
    bool ok = false;
    std::string error;  // what went wrong, for the user
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

// Called after every chunk with the input bytes done so far.
using ProgressCallback = std::function<void(std::uint64_t bytesIn)>;

// Compresses `in` into one zlib stream on `out` with `threads` workers (-1: one per processor).
CodecResult Compress(int in, int out, int level, int threads, const ProgressCallback& progress);

// Decompresses the zlib streams of `in` onto `out`, one after the other: `in` holds one or more
// whole streams back to back; anything else after a stream is an error.
CodecResult Decompress(int in, int out, const ProgressCallback& progress);

// How much input one deflate call carries, and whether the next chunk is read during the call.
struct ChunkPlan {
    std::size_t chunkSize;
    bool readAhead;
};
ChunkPlan PlanChunks();

}  // namespace vmzip
