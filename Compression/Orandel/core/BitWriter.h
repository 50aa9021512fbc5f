// Writes deflate's bit stream (least significant bit first) through a 64-bit accumulator. Whole
// bytes leave the accumulator as one unaligned 8-byte store, so the output needs 8 bytes of room
// beyond the last byte written (Bound() includes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmor::core {

class BitWriter {
  public:
    explicit BitWriter(std::uint8_t* output) : start_(output), next_(output) {}

    // Adds `count` bits (the low bits of `bits`, nothing above them set).
    // REQUIRES: Pending() + count <= 64.
    void Add(std::uint64_t bits, unsigned count) {
        buffer_ |= bits << pending_;
        pending_ += count;
    }
    // Moves the accumulator's whole bytes to the output; afterwards Pending() <= 7, so the next
    // 57 bits can be added without another flush.
    void Flush() {
        Store64(next_, buffer_);
        const unsigned bytes = pending_ >> 3;
        next_ += bytes;
        buffer_ = bytes == 8 ? 0 : buffer_ >> (bytes * 8);
        pending_ &= 7;
    }
    // Pads with zero bits to the next byte boundary and flushes.
    void AlignToByte() {
        pending_ = (pending_ + 7) & ~7u;
        Flush();
    }
    // Copies bytes after AlignToByte().
    void CopyBytes(const std::uint8_t* bytes, std::size_t length) {
        std::memcpy(next_, bytes, length);
        next_ += length;
    }

    unsigned Pending() const { return pending_; }
    // Bits written so far, those still in the accumulator included.
    std::size_t BitsWritten() const { return (next_ - start_) * 8 + pending_; }
    // Bytes written; the last one may be partial. REQUIRES: flushed.
    std::size_t BytesWritten() const { return (next_ - start_) + (pending_ != 0 ? 1 : 0); }

    // Writes the accumulator's partial byte out (after Flush) and answers the total length.
    std::size_t Finish() {
        Flush();
        if (pending_ != 0) {
            *next_ = static_cast<std::uint8_t>(buffer_);
            ++next_;
            pending_ = 0;
            buffer_ = 0;
        }
        return static_cast<std::size_t>(next_ - start_);
    }

  private:
    static void Store64(std::uint8_t* at, std::uint64_t value) {
        // Little-endian order of the bit stream: on big-endian hosts the bytes are swapped.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        value = __builtin_bswap64(value);
#endif
        std::memcpy(at, &value, sizeof value);
    }

    std::uint8_t* start_;
    std::uint8_t* next_;
    std::uint64_t buffer_ = 0;
    unsigned pending_ = 0;
};

}  // namespace velmor::core
