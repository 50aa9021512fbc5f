// The check values of zlib and gzip streams (Adler-32 and CRC-32), equal to zlib's for the same
// arguments. Where the build has ISA-L its vector code computes them several times faster than
// zlib's, which matters once the compression itself is fast: on the calling thread the check of
// every byte taken is work no other thread can share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::core {

// zlib's adler32_z and crc32_z: the check of `length` bytes continued from `check`. A null
// `data` answers the initial value (1 and 0), as zlib does.
unsigned long Adler32(unsigned long check, const unsigned char* data, std::size_t length);
unsigned long Crc32(unsigned long check, const unsigned char* data, std::size_t length);

}  // namespace velmor::core
