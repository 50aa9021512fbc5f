// The last 32 KiB of a stream's output, as one run of bytes: what the next block may refer back
// to. Output is appended at the end of a 64 KiB buffer and the last 32 KiB moved to its front
// when it fills, so appending costs about one copy per byte however small the pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmor::inflater {

class COutputHistory {
  public:
    static constexpr std::size_t kWindow = 32768;

    COutputHistory();
    COutputHistory(const COutputHistory& other);
    COutputHistory& operator=(const COutputHistory&) = delete;
    bool Ready() const { return buffer_ != nullptr; }

    void Clear() { start_ = end_ = 0; }
    void Append(const std::uint8_t* bytes, std::size_t length);
    // The window: the last min(output, 32 KiB) bytes.
    const std::uint8_t* Data() const { return buffer_.get() + start_; }
    std::size_t Length() const { return end_ - start_; }

  private:
    std::unique_ptr<std::uint8_t[]> buffer_;  // 2 * kWindow bytes
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace velmor::inflater
