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

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmor::inflater {

struct WholeStream {
    std::size_t inputUsed = 0;    // the header, the blocks and the check value
    std::size_t outputBytes = 0;  // the stream's output, written to the caller's buffer
    std::uint32_t check = 0;      // the stream's Adler-32, as its trailer holds it
    bool outOfRoom = false;       // declined: the output did not fit (or nearly filled the room)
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

// Whether the calling thread tries the decoder on its next stream. A stream whose output does not
// fit the call's room costs the decoding of that room before zlib's way starts over: Python's
// zlib.decompress of 20 KiB records (16 KiB of room) took twice the time of the ISA-L path. So
// after each stream that did not fit, the thread skips the next tries, twice as many after each
// further one in a row, up to kMaxSkips; a stream the decoder serves ends the skipping, and one it
// declines for damage changes nothing. git, whose room fits every object, always tries; a program
// whose streams never fit wastes one try in kMaxSkips + 1. Kept per thread, as the thread's
// workspace is (Workspace.h), but apart from it, since streams read whole never make one: two
// counters that threads neither share nor lock. Either way the host sees zlib's answers: the
// choice changes only the time.
class CWholeStreamOdds {
  public:
    static constexpr unsigned kMaxSkips = 64;

    static CWholeStreamOdds& OfThisThread();

    // Whether to try the decoder now; a skipped try counts as one of the skips.
    bool WorthTrying() {
        if (skips_ == 0) return true;
        --skips_;
        return false;
    }
    void Served() { nextSkips_ = 0; }
    void DidNotFit() {
        nextSkips_ = nextSkips_ == 0 ? 1 : std::min(2 * nextSkips_, kMaxSkips);
        skips_ = nextSkips_;
    }

  private:
    unsigned skips_ = 0;      // tries still to skip
    unsigned nextSkips_ = 0;  // the skips after the last decline
};

}  // namespace velmor::inflater
