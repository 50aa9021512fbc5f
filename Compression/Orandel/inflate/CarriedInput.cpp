/*
 * Keeps a growable byte buffer with a read position: Append copies bytes in, MarkRead advances the
 * read position, and Clear drops everything once it is all read, keeping a buffer of up to 256 KiB
 * for reuse.
 */
#include "CarriedInput.h"

#include <cstring>
#include <new>

namespace velmor::inflater {
namespace {

// A buffer up to this size is kept for the next block.
constexpr std::size_t kKeptCapacity = 256 * 1024;

}  // namespace

bool CCarriedInput::Append(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return true;
    if (length > capacity_ - size_) {
        // Growth starts at 16 KiB and doubles until the bytes fit: with nothing kept and 40000
        // bytes appended, 16384 becomes 32768, then 65536.
        std::size_t capacity = capacity_ < 16384 ? 16384 : capacity_;
        while (capacity - size_ < length) capacity *= 2;
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]);
        // On failure the old buffer and its bytes stay as they were.
        if (!grown) return false;
        if (size_ != 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(bytes_.get() + size_, bytes, length);
    size_ += length;
    return true;
}

void CCarriedInput::Clear() {
    size_ = read_ = 0;
    if (capacity_ > kKeptCapacity) {
        bytes_.reset();
        capacity_ = 0;
    }
}

void CCarriedInput::MarkRead(std::size_t length) {
    read_ += length;
    if (read_ == size_) Clear();
}

bool CCarriedInput::CopyFrom(const CCarriedInput& other) {
    Clear();
    if (!Append(other.bytes_.get(), other.size_)) return false;
    // The read position is set after Append, because Clear resets it.
    read_ = other.read_;
    return true;
}

}  // namespace velmor::inflater
