#include "IsalBlockDecoder.h"

#include <new>

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include "VectorState.h"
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

std::unique_ptr<CIsalBlockDecoder> CIsalBlockDecoder::Make() {
    std::unique_ptr<CIsalBlockDecoder> decoder(new (std::nothrow) CIsalBlockDecoder);
    if (decoder && !decoder->state_) decoder.reset();
    return decoder;
}

CIsalBlockDecoder::~CIsalBlockDecoder() = default;

bool CIsalBlockDecoder::Begin(const BlockBoundary& boundary, const std::uint8_t* window,
                              std::size_t windowLength) {
    inflate_state& isal = state_->isal;
    const platform::VectorCodeScope vectorCode;
    isal_inflate_reset(&isal);
    isal.crc_flag = ISAL_DEFLATE;
    isal.hist_bits = 0;
    if (windowLength != 0 &&
        isal_inflate_set_dict(&isal, const_cast<std::uint8_t*>(window),
                              static_cast<std::uint32_t>(windowLength)) != COMP_OK) {
        return false;
    }
    // The block's first bits, its final flag set: the unread bits of the boundary's byte, or the
    // next input byte.
    firstByteDue_ = boundary.bitCount == 0;
    isal.read_in = boundary.bits | 1u;
    isal.read_in_length = static_cast<std::int32_t>(boundary.bitCount);
    return true;
}

CIsalBlockDecoder::Outcome CIsalBlockDecoder::Run(const std::uint8_t* input, std::size_t available,
                                                  std::uint8_t* output, std::size_t space,
                                                  BlockProgress* progress) {
    inflate_state& isal = state_->isal;
    std::size_t marked = 0;
    if (firstByteDue_) {
        if (available == 0) {
            *progress = BlockProgress();
            return Outcome::NeedsInput;
        }
        isal.read_in = static_cast<std::uint64_t>(input[0]) | 1u;
        isal.read_in_length = 8;
        marked = 1;
        firstByteDue_ = false;
    }
    isal.next_in = const_cast<std::uint8_t*>(input + marked);
    isal.avail_in = static_cast<std::uint32_t>(available - marked);
    isal.next_out = output;
    isal.avail_out = static_cast<std::uint32_t>(space);
    const int result = isal_inflate(&isal);
    platform::ClearUpperVectorState();
    progress->outputBytes = space - isal.avail_out;
    if (result < 0) return Outcome::Refused;

    // ISA-L reads ahead of what it decodes. Where zlib would have read that input too, ISA-L keeps
    // it: in the middle of a block whose output is all delivered (zlib takes every byte it is
    // given). Otherwise the whole bytes still in its bit buffer that this run took go back to the
    // input: at the block's end, so the next block starts in the host's input, and where ISA-L
    // has decoded beyond the output room, as zlib decodes the symbol after the last byte it writes.
    const bool finished = isal.block_state == ISAL_BLOCK_FINISH;
    const bool decodedAhead = isal.tmp_out_valid != isal.tmp_out_processed ||
                              isal.write_overflow_len != 0 || isal.copy_overflow_length != 0;
    std::size_t taken = static_cast<std::size_t>(isal.next_in - input);
    if (finished || decodedAhead) {
        auto returned = static_cast<std::size_t>(isal.read_in_length / 8);
        if (returned > taken) returned = taken;
        taken -= returned;
        isal.read_in_length -= static_cast<std::int32_t>(8 * returned);
        if (isal.read_in_length < 64) {
            isal.read_in &= (std::uint64_t{1} << isal.read_in_length) - 1u;
        }
    }
    // A block's next boundary must be expressible in the unread bits of one byte.
    const bool headerRead =
        isal.block_state != ISAL_BLOCK_NEW_HDR && isal.block_state != ISAL_BLOCK_HDR;
    if (!headerRead || isal.tmp_in_size != 0 || (finished && isal.read_in_length >= 8)) {
        return Outcome::Refused;
    }
    progress->inputUsed = taken;
    if (finished) {
        progress->next.bitCount = static_cast<unsigned>(isal.read_in_length);
        progress->next.bits = static_cast<unsigned>(isal.read_in);
        return Outcome::Finished;
    }
    return isal.avail_out == 0 ? Outcome::NeedsOutput : Outcome::NeedsInput;
}

void CIsalBlockDecoder::Held(std::uint64_t* bits, unsigned* count) const {
    *bits = state_->isal.read_in;
    *count = static_cast<unsigned>(state_->isal.read_in_length);
}

#else

struct CIsalBlockDecoder::State {};

bool CIsalBlockDecoder::Available() { return false; }

CIsalBlockDecoder::CIsalBlockDecoder() = default;

std::unique_ptr<CIsalBlockDecoder> CIsalBlockDecoder::Make() { return nullptr; }

CIsalBlockDecoder::~CIsalBlockDecoder() = default;

bool CIsalBlockDecoder::Begin(const BlockBoundary&, const std::uint8_t*, std::size_t) {
    return false;
}

CIsalBlockDecoder::Outcome CIsalBlockDecoder::Run(const std::uint8_t*, std::size_t, std::uint8_t*,
                                                  std::size_t, BlockProgress*) {
    return Outcome::Refused;
}

void CIsalBlockDecoder::Held(std::uint64_t* bits, unsigned* count) const {
    *bits = 0;
    *count = 0;
}

#endif

}  // namespace velmor::inflater
