#include "IsalBlockDecoder.h"

#include <cstring>
#include <new>

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace velmor::inflater {

bool ReadBlockStart(const BlockBoundary& boundary, const std::uint8_t* next, std::size_t available,
                    BlockStart* start) {
    unsigned bits = boundary.bits;
    unsigned count = boundary.bitCount;
    if (count < 3) {
        if (available == 0) return false;
        bits |= static_cast<unsigned>(next[0]) << count;
    }
    start->final = (bits & 1u) != 0;
    start->type = (bits >> 1) & 3u;
    return true;
}

#ifdef VELMOR_HAVE_ISAL

struct CIsalBlockDecoder::State {
    inflate_state isal;
};

bool CIsalBlockDecoder::Available() { return true; }

CIsalBlockDecoder::CIsalBlockDecoder() : state_(new (std::nothrow) State) {
    if (state_) isal_inflate_init(&state_->isal);
}

bool CIsalBlockDecoder::Ready() const { return state_ != nullptr; }

CIsalBlockDecoder::~CIsalBlockDecoder() = default;

CIsalBlockDecoder::Outcome CIsalBlockDecoder::Decode(
    const BlockBoundary& boundary, const std::uint8_t* input, std::size_t available,
    const std::uint8_t* window, std::size_t windowLength, const BlockOutput& output,
    DecodedBlock* decoded) {
    inflate_state& isal = state_->isal;
    isal_inflate_reset(&isal);
    isal.crc_flag = ISAL_DEFLATE;
    isal.hist_bits = 0;
    if (windowLength != 0 &&
        isal_inflate_set_dict(&isal, const_cast<std::uint8_t*>(window),
                              static_cast<std::uint32_t>(windowLength)) != COMP_OK) {
        return Outcome::Refused;
    }
    // The block's first bits, its final flag set: the unread bits of the boundary's byte, or the
    // next input byte.
    std::size_t used = 0;
    if (boundary.bitCount != 0) {
        isal.read_in = boundary.bits | 1u;
        isal.read_in_length = static_cast<std::int32_t>(boundary.bitCount);
    } else {
        if (available == 0) return Outcome::NeedsInput;
        isal.read_in = static_cast<std::uint64_t>(input[0]) | 1u;
        isal.read_in_length = 8;
        used = 1;
    }
    isal.next_in = const_cast<std::uint8_t*>(input + used);
    isal.avail_in = static_cast<std::uint32_t>(available - used);
    isal.next_out = output.host;
    isal.avail_out = static_cast<std::uint32_t>(output.hostSpace);

    int result = isal_inflate(&isal);
    const std::size_t hostBytes = output.hostSpace - isal.avail_out;
    std::size_t spareBytes = 0;
    if (result >= 0 && isal.block_state != ISAL_BLOCK_FINISH && isal.avail_out == 0 &&
        output.spareSpace != 0) {
        isal.next_out = output.spare;
        isal.avail_out = static_cast<std::uint32_t>(output.spareSpace);
        result = isal_inflate(&isal);
        spareBytes = output.spareSpace - isal.avail_out;
    }
    if (result < 0) return Outcome::Refused;
    if (isal.block_state != ISAL_BLOCK_FINISH) {
        return isal.avail_out == 0 ? Outcome::NeedsOutput : Outcome::NeedsInput;
    }

    // ISA-L reads ahead: the whole bytes still in its bit buffer go back to the input.
    const auto unread = static_cast<unsigned>(isal.read_in_length);
    decoded->inputUsed = static_cast<std::size_t>(isal.next_in - input) - unread / 8;
    decoded->next.bitCount = unread % 8;
    decoded->next.bits =
        static_cast<unsigned>(isal.read_in) & ((1u << decoded->next.bitCount) - 1u);
    decoded->hostBytes = hostBytes;
    decoded->spareBytes = spareBytes;
    return Outcome::Decoded;
}

#else

struct CIsalBlockDecoder::State {};

bool CIsalBlockDecoder::Available() { return false; }

CIsalBlockDecoder::CIsalBlockDecoder() = default;

CIsalBlockDecoder::~CIsalBlockDecoder() = default;

bool CIsalBlockDecoder::Ready() const { return false; }

CIsalBlockDecoder::Outcome CIsalBlockDecoder::Decode(const BlockBoundary&, const std::uint8_t*,
                                                     std::size_t, const std::uint8_t*, std::size_t,
                                                     const BlockOutput&, DecodedBlock*) {
    return Outcome::Refused;
}

#endif

}  // namespace velmor::inflater
