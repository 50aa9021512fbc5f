// Compressed bytes that are ready but found no room in the host's output buffer yet: the stream
// header, a job's output beyond its output share (and every later job's output of that call), and
// the trailer. They are delivered in order, ahead of anything newer, on this call or later ones.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace velmor {

class OutputQueue {
  public:
    // May throw std::bad_alloc.
    void Append(const Bytef* data, std::size_t length);
    // Makes room for `length` more bytes, so that Appends of that many cannot throw.
    void Reserve(std::size_t length) { bytes_.reserve(bytes_.size() + length); }
    // Moves as many queued bytes as fit into strm's output and advances its bookkeeping.
    void DrainInto(z_streamp strm);
    bool Empty() const { return readOffset_ == bytes_.size(); }
    std::size_t Size() const { return bytes_.size() - readOffset_; }
    void Clear();

  private:
    std::vector<Bytef> bytes_;
    std::size_t readOffset_ = 0;
};

}  // namespace velmor
