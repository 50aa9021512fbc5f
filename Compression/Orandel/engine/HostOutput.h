// The host's output side of one per-call stream: the bytes delivered into the host's buffer and the
// compressed bytes that found no room there yet (a stream header, a job's output beyond its share
// and everything after it, a trailer). Waiting bytes are delivered in order, ahead of anything
// newer, on this call or later ones. This is the only place that advances the record's next_out,
// avail_out and total_out.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace velmor {

class HostOutput {
  public:
    explicit HostOutput(z_streamp record) : record_(record) {}

    // The host's free output space, where jobs write in place.
    Bytef* Free() const { return record_->next_out; }
    uInt FreeSpace() const { return record_->avail_out; }
    // `length` bytes have been written in place at Free(). REQUIRES: nothing is waiting.
    void Wrote(uInt length);

    // Delivers what fits straight into the host's buffer and queues the rest. May throw
    // std::bad_alloc.
    void Put(const Bytef* data, std::size_t length);
    // Queues bytes behind everything that waits. May throw std::bad_alloc.
    void Queue(const Bytef* data, std::size_t length);
    // Makes room for `length` more bytes, so that Queue calls of that many cannot throw.
    void Reserve(std::size_t length) { waiting_.reserve(waiting_.size() + length); }
    // Moves as many waiting bytes as fit into the host's buffer.
    void Deliver();
    bool Waiting() const { return readOffset_ != waiting_.size(); }
    std::size_t WaitingSize() const { return waiting_.size() - readOffset_; }
    void Discard();
    // Takes over the bytes that wait in `other` (a stream being copied).
    void CopyWaitingFrom(const HostOutput& other);

  private:
    z_streamp record_;
    std::vector<Bytef> waiting_;
    std::size_t readOffset_ = 0;
};

}  // namespace velmor
