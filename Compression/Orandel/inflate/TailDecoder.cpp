/*
 * Puts a reset raw zlib stream where ISA-L stands: the window as dictionary, the block's leading
 * bits primed, its header reread, then only ISA-L's held bits as input.
 */
#include "TailDecoder.h"

#include <climits>

namespace velmor::inflater {
namespace {

uInt Clamp(std::size_t length) { return length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length); }

}  // namespace

CTailDecoder::CTailDecoder() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }

CTailDecoder::~CTailDecoder() {
    if (ready_) inflateEnd(&stream_);
}

long CTailDecoder::Decode(const Place& place, std::uint8_t* output, std::size_t space,
                          int* dataType) {
    if (inflateReset(&stream_) != Z_OK) return -1;
    if (place.windowLength != 0 &&
        inflateSetDictionary(&stream_, place.window, Clamp(place.windowLength)) != Z_OK) {
        return -1;
    }
    if (place.boundary.bitCount != 0 &&
        inflatePrime(&stream_, static_cast<int>(place.boundary.bitCount),
                     static_cast<int>(place.boundary.bits)) != Z_OK) {
        return -1;
    }
    // The header again: Z_TREES stops right after it, before any output.
    Bytef unused = 0;
    stream_.next_in = const_cast<Bytef*>(place.blockInput);
    stream_.avail_in = Clamp(place.blockInputLength);
    stream_.next_out = &unused;
    stream_.avail_out = 0;
    inflate(&stream_, Z_TREES);
    // Bit 256 of data_type is set only when inflate stopped right after a block header, so
    // anything else means the header could not be reread.
    if ((stream_.data_type & 256) == 0) return -1;

    // From here the input is the bits ISA-L holds: the top bits of one byte, then whole bytes.
    const unsigned partial = place.heldCount % 8;
    const unsigned whole = place.heldCount / 8;
    // A negative count empties zlib's bit buffer, dropping the bits it read past the header, since
    // the held bits stand in for them.
    inflatePrime(&stream_, -1, 0);
    // With 21 bits held, the low 5 are primed here and the next 2 whole bytes follow as input.
    if (partial != 0 &&
        inflatePrime(&stream_, static_cast<int>(partial),
                     static_cast<int>(place.heldBits & ((1u << partial) - 1u))) != Z_OK) {
        return -1;
    }
    Bytef bytes[8];
    for (unsigned i = 0; i < whole; ++i) {
        bytes[i] = static_cast<Bytef>(place.heldBits >> (partial + 8 * i));
    }
    stream_.next_in = bytes;
    stream_.avail_in = whole;
    stream_.next_out = output;
    stream_.avail_out = Clamp(space);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    // Other results, such as Z_BUF_ERROR or Z_STREAM_END, still report the bytes written.
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT) return -1;
    *dataType = stream_.data_type;
    return static_cast<long>(space - stream_.avail_out);
}

}  // namespace velmor::inflater
