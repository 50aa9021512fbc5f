// Decodes a small zlib stream that a single call holds whole: its header, its blocks and its
// check value all in the call's input, its output within the call's room (a git object read
// into a buffer of its size, Python's zlib.decompress of a small stream). zlib's inflate spends
// most of such a stream building its tables and running its state machine; this decoder builds
// smaller tables and runs one loop.
//
// It accepts only what zlib accepts without a word: a stream it takes decodes to zlib's output,
// and zlib would end it at the same byte with Z_STREAM_END. Anything else it declines (damage of
// any kind, a dictionary, a code zlib would take only with a special case, input or room that
// runs out), having written no more to the output than zlib writes of the same stream, and zlib's
// own inflate answers the call as it always does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::inflater {

struct WholeStream {
    std::size_t inputUsed = 0;    // the header, the blocks and the check value
    std::size_t outputBytes = 0;  // the stream's output, written to the caller's buffer
    std::uint32_t check = 0;      // the stream's Adler-32, as its trailer holds it
};

// Decodes the zlib stream at the start of `input` into `output`, for a host whose windowBits are
// 15. True when the whole stream, check value included, was decoded and found sound; the check
// value is compared by `matchesCheck`, given the output and the stored value, so that the
// caller's own Adler-32 serves.
bool DecodeWholeStream(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                       std::size_t outputRoom,
                       bool (*matchesCheck)(const std::uint8_t* output, std::size_t length,
                                            std::uint32_t stored),
                       WholeStream* decoded);

}  // namespace velmor::inflater
