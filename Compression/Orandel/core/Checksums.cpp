#include "Checksums.h"

#include <zlib.h>

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "VectorState.h"
#endif

namespace velmor::core {
namespace {

#ifdef VELMOR_HAVE_ISAL
// Below this length zlib's scalar loops finish before ISA-L's dispatch and vector set-up pay.
constexpr std::size_t kVectorFrom = 64;
#endif

}  // namespace

unsigned long Adler32(unsigned long check, const unsigned char* data, std::size_t length) {
#ifdef VELMOR_HAVE_ISAL
    // zlib reads the two sums from the low 32 bits, as the conversion does; sums of 65521 and up
    // are reduced alike by both (the drop-in's host test compares such starts).
    if (data != nullptr && length >= kVectorFrom) {
        const std::uint32_t sum = isal_adler32(static_cast<std::uint32_t>(check), data, length);
        platform::ClearUpperVectorState();
        return sum;
    }
#endif
    return adler32_z(check, data, length);
}

unsigned long Crc32(unsigned long check, const unsigned char* data, std::size_t length) {
#ifdef VELMOR_HAVE_ISAL
    // zlib keeps the low 32 bits of `check`, as the conversion does.
    if (data != nullptr && length >= kVectorFrom) {
        const std::uint32_t crc = crc32_gzip_refl(static_cast<std::uint32_t>(check), data, length);
        platform::ClearUpperVectorState();
        return crc;
    }
#endif
    return crc32_z(check, data, length);
}

}  // namespace velmor::core
