#include "OutputHistory.h"

#include <cstring>

namespace velmor::inflater {

void COutputHistory::Append(const std::uint8_t* bytes, std::size_t length) {
    if (length >= kWindow) {
        std::memcpy(buffer_.data(), bytes + length - kWindow, kWindow);
        start_ = 0;
        end_ = kWindow;
        return;
    }
    if (end_ + length > buffer_.size()) {
        const std::size_t keep = Length() < kWindow - length ? Length() : kWindow - length;
        std::memmove(buffer_.data(), buffer_.data() + end_ - keep, keep);
        start_ = 0;
        end_ = keep;
    }
    std::memcpy(buffer_.data() + end_, bytes, length);
    end_ += length;
    if (end_ - start_ > kWindow) start_ = end_ - kWindow;
}

}  // namespace velmor::inflater
