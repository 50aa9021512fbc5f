/*
 * Delivers bytes into the host's record and queues whatever does not fit. Put writes in place only
 * while nothing waits, which keeps the bytes in order. Deliver copies from readOffset_ onward.
 */
#include "HostOutput.h"

#include <algorithm>
#include <cstring>

namespace velmor {

void HostOutput::Wrote(uInt length) {
    record_->next_out += length;
    record_->avail_out -= length;
    record_->total_out += length;
}

void HostOutput::Queue(const Bytef* data, std::size_t length) {
    if (length == 0) return;
    // With nothing waiting, the bytes already read are dropped so the vector starts again at
    // offset zero.
    if (!Waiting()) Discard();
    waiting_.insert(waiting_.end(), data, data + length);
}

void HostOutput::Put(const Bytef* data, std::size_t length) {
    if (!Waiting()) {
        // For example, 10 bytes with avail_out 4 copies 4 bytes and queues 6.
        const auto now = static_cast<uInt>(std::min<std::size_t>(length, record_->avail_out));
        if (now != 0) std::memcpy(record_->next_out, data, now);
        Wrote(now);
        data += now;
        length -= now;
    }
    Queue(data, length);
}

void HostOutput::CopyWaitingFrom(const HostOutput& other) {
    // Takes only the unread bytes, starting at other's readOffset_.
    waiting_.assign(other.waiting_.begin() + static_cast<std::ptrdiff_t>(other.readOffset_),
                    other.waiting_.end());
    readOffset_ = 0;
}

void HostOutput::Deliver() {
    const auto length = static_cast<uInt>(std::min<std::size_t>(WaitingSize(), record_->avail_out));
    if (length == 0) return;
    std::memcpy(record_->next_out, waiting_.data() + readOffset_, length);
    readOffset_ += length;
    Wrote(length);
    if (!Waiting()) Discard();
}

void HostOutput::Discard() {
    waiting_.clear();
    readOffset_ = 0;
}

}  // namespace velmor
