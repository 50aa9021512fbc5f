/*
 * Queues bytes, then drains them into the stream passed to each call. Once the queue is drained,
 * the vector is cleared so reading starts again at zero.
 */
#include "engine/OutputQueue.h"

#include <algorithm>
#include <cstring>

namespace velmor {

void OutputQueue::Append(const Bytef* data, std::size_t length) {
    if (length == 0) return;
    if (Empty()) Clear();
    bytes_.insert(bytes_.end(), data, data + length);
}

void OutputQueue::DrainInto(z_streamp strm) {
    // With nothing queued or no output space, strm is left untouched.
    const std::size_t length = std::min<std::size_t>(Size(), strm->avail_out);
    if (length == 0) return;
    std::memcpy(strm->next_out, bytes_.data() + readOffset_, length);
    readOffset_ += length;
    strm->next_out += length;
    strm->avail_out -= static_cast<uInt>(length);
    strm->total_out += static_cast<uLong>(length);
    if (Empty()) Clear();
}

void OutputQueue::Clear() {
    bytes_.clear();
    readOffset_ = 0;
}

}  // namespace velmor
