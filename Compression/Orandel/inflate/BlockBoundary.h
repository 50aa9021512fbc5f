// A place between two deflate blocks: the input byte the next block's header starts in, and the
// bits of that byte the previous block left unread.
#pragma once

#include <cstdint>

namespace velmor::inflater {

struct BlockBoundary {
    // Bits of the last byte already taken from the host that the next block starts with (0 to 7),
    // lowest first: the byte's top `bitCount` bits, shifted down.
    unsigned bitCount = 0;
    unsigned bits = 0;
};

// The first three bits of the block at `boundary`, whose input continues at `next` (`available`
// bytes): its final flag and type, or false when the input holds too few bits to tell.
struct BlockStart {
    bool final = false;
    unsigned type = 0;
};
bool ReadBlockStart(const BlockBoundary& boundary, const std::uint8_t* next, std::size_t available,
                    BlockStart* start);

}  // namespace velmor::inflater
