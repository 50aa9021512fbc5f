#include "IsalBlock.h"

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include <new>

#include "VectorState.h"

namespace velmor::core {
namespace {

// One size of level buffer for every call: ISA-L ends its internal blocks when the buffer of
// intermediate codes fills, so the size shapes the output and must not depend on the call. The
// small size of the largest level in use holds 16 Ki codes, enough that blocks of 256 KiB are
// written in a handful of internal blocks, and keeps the object near 230 KiB.
constexpr std::size_t kLevelBufferSize = ISAL_DEF_LVL3_SMALL;
constexpr std::size_t kStreamSize = (sizeof(isal_zstream) + 63) / 64 * 64;

}  // namespace

int IsalLevelFor(int level) {
    // Measured on the benchmark corpus in 256 KiB blocks with 32 KiB of history (core_bench) and
    // on the pieces of the size test: ISA-L's level 2 is 2.6% smaller than zlib's level 1 on the
    // corpus and no larger on any piece (machine code, where ISA-L's fast levels take no 3-byte
    // matches, included: libc -0.35%); its level 3 is smaller than zlib's level 2 on the corpus
    // and at most 0.3% larger on a piece (libc), where its level 2 is 1.6% larger. ISA-L's level 3
    // is larger than zlib's level 3, so zlib levels 3 and up stay with our own code.
    switch (level) {
        case 1:
            return 2;
        case 2:
            return 3;
        default:
            return -1;
    }
}

std::size_t IsalMemory() { return kStreamSize + kLevelBufferSize; }

std::size_t CompressWithIsal(void* memory, const std::uint8_t* window, std::size_t historyLength,
                             std::size_t blockLength, int level, int windowBits, BlockEnding ending,
                             std::uint8_t* output, std::size_t capacity) {
    const platform::VectorCodeScope vectorCode;
    auto* stream = new (memory) isal_zstream;
    isal_deflate_init(stream);
    stream->level = static_cast<std::uint32_t>(IsalLevelFor(level));
    stream->level_buf = static_cast<std::uint8_t*>(memory) + kStreamSize;
    stream->level_buf_size = static_cast<std::uint32_t>(kLevelBufferSize);
    stream->hist_bits = static_cast<std::uint16_t>(windowBits);
    stream->gzip_flag = IGZIP_DEFLATE;
    if (historyLength != 0 &&
        isal_deflate_set_dict(stream, const_cast<std::uint8_t*>(window),
                              static_cast<std::uint32_t>(historyLength)) != COMP_OK)
        return 0;
    const bool final = ending == BlockEnding::Final;
    stream->end_of_stream = final ? 1 : 0;
    stream->flush = final ? NO_FLUSH : SYNC_FLUSH;
    stream->next_in = const_cast<std::uint8_t*>(window + historyLength);
    stream->avail_in = static_cast<std::uint32_t>(blockLength);
    stream->next_out = output;
    stream->avail_out = static_cast<std::uint32_t>(capacity);
    if (isal_deflate(stream) != COMP_OK) return 0;
    const bool done =
        stream->avail_in == 0 && (final ? stream->internal_state.state == ZSTATE_END
                                        : stream->internal_state.state == ZSTATE_NEW_HDR);
    if (!done) return 0;
    return stream->total_out;
}

}  // namespace velmor::core

#else

namespace velmor::core {

int IsalLevelFor(int) { return -1; }
std::size_t IsalMemory() { return 0; }
std::size_t CompressWithIsal(void*, const std::uint8_t*, std::size_t, std::size_t, int, int,
                             BlockEnding, std::uint8_t*, std::size_t) {
    return 0;
}

}  // namespace velmor::core

#endif
