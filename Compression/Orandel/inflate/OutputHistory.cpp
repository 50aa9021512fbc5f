/*
 * Appends into a 64 KiB buffer and slides the newest bytes to its front only when a piece would
 * not fit after them.
 */
#include "OutputHistory.h"

#include <cstring>
#include <new>

namespace velmor::inflater {

COutputHistory::COutputHistory() : buffer_(new (std::nothrow) std::uint8_t[2 * kWindow]) {}

COutputHistory::COutputHistory(const COutputHistory& other)
    : buffer_(new (std::nothrow) std::uint8_t[2 * kWindow]) {
    if (buffer_ && other.buffer_) Append(other.Data(), other.Length());
}

void COutputHistory::Append(const std::uint8_t* bytes, std::size_t length) {
    if (length >= kWindow) {
        std::memcpy(buffer_.get(), bytes + length - kWindow, kWindow);
        start_ = 0;
        end_ = kWindow;
        return;
    }
    if (end_ + length > 2 * kWindow) {
        // Moves only what the window still needs beside the new piece: with 32768 bytes held and
        // 100 appended, 32668 move to the front.
        const std::size_t keep = Length() < kWindow - length ? Length() : kWindow - length;
        std::memmove(buffer_.get(), buffer_.get() + end_ - keep, keep);
        start_ = 0;
        end_ = keep;
    }
    std::memcpy(buffer_.get() + end_, bytes, length);
    end_ += length;
    if (end_ - start_ > kWindow) start_ = end_ - kWindow;
}

}  // namespace velmor::inflater
