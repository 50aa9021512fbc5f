// The input of a block that ISA-L carries from one call to the next: the bytes it took in earlier
// calls, kept because the host's buffers of those calls are gone. Should zlib's stream have to take
// the block over, it reads them again from the block's start; the part it has not read yet when the
// block is handed over is read before the host's next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmor::inflater {

class CCarriedInput {
  public:
    CCarriedInput() = default;
    CCarriedInput(const CCarriedInput&) = delete;
    CCarriedInput& operator=(const CCarriedInput&) = delete;

    // False when the bytes cannot be kept.
    bool Append(const std::uint8_t* bytes, std::size_t length);
    // Forgets every byte; a large buffer goes back to the heap.
    void Clear();
    bool CopyFrom(const CCarriedInput& other);

    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    // The bytes not read yet.
    const std::uint8_t* Unread() const { return bytes_.get() + read_; }
    std::size_t UnreadLength() const { return size_ - read_; }
    // Once every byte is read, the bytes are forgotten.
    void MarkRead(std::size_t length);

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t read_ = 0;
};

}  // namespace velmor::inflater
