// Reads a fuzz input from the front, one choice at a time. Past its end every choice reads as 0,
// so any input, however short, is a complete script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return offset_ >= size_; }
    std::size_t Remaining() const { return size_ - offset_; }

    std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::uint16_t Short() {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    // One of `count` choices.
    unsigned Choice(unsigned count) { return Byte() % count; }
    template <typename T, std::size_t N>
    T Pick(const T (&choices)[N]) {
        return choices[Choice(static_cast<unsigned>(N))];
    }

    // Up to `length` bytes, fewer when the input ends first.
    std::vector<std::uint8_t> Take(std::size_t length) {
        const std::size_t n = length < Remaining() ? length : Remaining();
        std::vector<std::uint8_t> bytes(data_ + offset_, data_ + offset_ + n);
        offset_ += n;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace velmor::fuzz
