// zlib's own single-threaded deflate, from a private copy linked into the benchmark, for the
// comparisons the library's exports cannot give (its deflate is the parallel engine).
#pragma once

#include <cstddef>
#include <vector>

namespace velmor::bench::reference {

// Compresses `data` in calls of `callSize` bytes with Z_NO_FLUSH and ample output space, the last
// call finishing; returns the stream's size.
std::size_t DeflateInCalls(const unsigned char* data, std::size_t size, std::size_t callSize, int level);

// zlib's canonical loop: 16 KiB of input per call, 16 KiB of output space, again while full.
std::size_t CanonicalLoop(const unsigned char* data, std::size_t size, int level);

}  // namespace velmor::bench::reference
