#include "HeaderCheck.h"

#include <climits>

namespace velmor::inflater {

CHeaderCheck::CHeaderCheck(alloc_func zalloc, free_func zfree, voidpf opaque) {
    stream_.zalloc = zalloc;
    stream_.zfree = zfree;
    stream_.opaque = opaque;
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
}

CHeaderCheck::~CHeaderCheck() {
    if (ready_) inflateEnd(&stream_);
}

CHeaderCheck::Verdict CHeaderCheck::Check(const BlockBoundary& boundary, const std::uint8_t* input,
                                          std::size_t available) {
    inflateReset(&stream_);
    if (boundary.bitCount != 0) {
        inflatePrime(&stream_, static_cast<int>(boundary.bitCount),
                     static_cast<int>(boundary.bits));
    }
    // Z_TREES stops right after the header, before any output: no output room is needed.
    Bytef unused = 0;
    stream_.next_in = const_cast<Bytef*>(input);
    stream_.avail_in = available > UINT_MAX ? UINT_MAX : static_cast<uInt>(available);
    stream_.next_out = &unused;
    stream_.avail_out = 0;
    const int result = inflate(&stream_, Z_TREES);
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) return Verdict::Refused;
    // data_type 256: stopped at the start of the block's data.
    return (stream_.data_type & 256) != 0 ? Verdict::Accepted : Verdict::Incomplete;
}

}  // namespace velmor::inflater
