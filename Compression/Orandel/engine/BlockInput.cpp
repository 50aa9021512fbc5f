/*
 * Gathers the host's input into a block that sits right behind its history in one buffer, so the
 * block can be compressed where it lies. Take copies input in, growing the buffer through Grow.
 * Once the block is done, Continue keeps the same buffer and HandOver swaps in a fresh one, each
 * leaving the last kHistorySize bytes as the next block's history. Every path that consumes input
 * ends in Advance, so the record's check value and counters match the bytes taken. Start, Release
 * and Retire open and close the buffer's life.
 */
#include "BlockInput.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BlockPool.h"

namespace velmor {

CBlockInput::Buffer CBlockInput::NewBuffer() {
    return Buffer(new (std::nothrow) Bytef[kInitialCapacity]);
}

void CBlockInput::Start(Buffer buffer, const Bytef* history, std::size_t historyLength) {
    buffer_ = std::move(buffer);
    capacity_ = kInitialCapacity;
    limit_ = kBlockSize;
    // Only the tail counts: with historyLength 40000, kept is 32768 and copying starts at history
    // + 7232.
    const std::size_t kept = std::min(historyLength, kHistorySize);
    if (kept != 0) std::memmove(buffer_.get(), history + (historyLength - kept), kept);
    historyStart_ = 0;
    start_ = end_ = kept;
}

CBlockInput::Buffer CBlockInput::Release() {
    historyStart_ = start_ = end_ = 0;
    capacity_ = 0;
    limit_ = kBlockSize;
    retained_.reset();
    retainedLength_ = 0;
    return std::move(buffer_);
}

void CBlockInput::Retire() {
    if (!buffer_) return;
    // Recent reads buffer_, so it must run before Release clears the indexes and drops retained_;
    // retained_ is therefore set only after Release.
    const std::size_t length = RecentLength();
    Buffer recent(length != 0 ? new (std::nothrow) Bytef[length] : nullptr);
    const std::size_t kept = recent ? Recent(recent.get()) : 0;
    Release();
    retained_ = std::move(recent);
    retainedLength_ = kept;
}

bool CBlockInput::Grow(std::size_t length) {
    // The history and the gathered block move to the front of a buffer twice as large (or as
    // large as needed); past half a block, of a whole buffer.
    const std::size_t live = end_ - historyStart_;
    // Doubling unless more is needed: capacity 64 KiB with 60 KiB live and 10 KiB asked gives 128
    // KiB, which is not past half a block; the next growth jumps to kBufferSize.
    std::size_t capacity = std::max(live + length, 2 * capacity_);
    Buffer larger;
    if (capacity > kBlockSize / 2) {
        capacity = kBufferSize;
        if (CBlockPool* pool = CBlockPool::ForThisProcess()) larger = pool->TakeKeptInput();
    }
    if (!larger) larger.reset(new (std::nothrow) Bytef[capacity]);
    if (!larger) return false;
    // Only the live bytes move, to offset 0, so everything before historyStart_ is dropped and
    // each index shifts down by it.
    std::memcpy(larger.get(), buffer_.get() + historyStart_, live);
    buffer_ = std::move(larger);
    capacity_ = capacity;
    start_ -= historyStart_;
    end_ -= historyStart_;
    historyStart_ = 0;
    return true;
}

void CBlockInput::Take(z_streamp record, layout::Wrapper wrapper) {
    auto take = static_cast<uInt>(std::min<std::size_t>(record->avail_in, limit_ - Gathered()));
    if (end_ + take > capacity_ && !Grow(take)) {
        // Refused: the block ends with what fits.
        take = static_cast<uInt>(capacity_ - end_);
        // Capping limit_ at what now fits makes Full() true, so the block ends early instead of
        // failing.
        limit_ = Gathered() + take;
    }
    if (take == 0) return;
    std::memcpy(buffer_.get() + end_, record->next_in, take);
    end_ += take;
    Advance(record, take, wrapper);
}

void CBlockInput::Advance(z_streamp record, uInt taken, layout::Wrapper wrapper) {
    // The check must cover the bytes at next_in before next_in moves past them.
    record->adler = layout::ContinueCheck(wrapper, record->adler, record->next_in, taken);
    record->next_in += taken;
    record->avail_in -= taken;
    record->total_in += taken;
}

void CBlockInput::TakeCompressed(z_streamp record, std::size_t length, layout::Wrapper wrapper,
                                 bool keepHistory) {
    // AddHistory reads next_in, so it has to come before Advance moves the pointer.
    AddHistory(record->next_in, length);
    Continue(keepHistory);
    Advance(record, static_cast<uInt>(length), wrapper);
}

void CBlockInput::MoveHistoryToFront() {
    const std::size_t length = RecentLength();
    // memmove, because the tail and the front can overlap.
    std::memmove(buffer_.get(), buffer_.get() + end_ - length, length);
    historyStart_ = 0;
    start_ = end_ = length;
}

void CBlockInput::Continue(bool keepHistory) {
    historyStart_ =
        keepHistory ? std::max(historyStart_, end_ - std::min(end_, kHistorySize)) : end_;
    start_ = end_;
    limit_ = kBlockSize;
    // With kBufferSize = 352 KiB, the slide happens once a block would start past 96 KiB.
    if (start_ + kBlockSize > kBufferSize) MoveHistoryToFront();
}

CBlockInput::Buffer CBlockInput::HandOver(bool keepHistory) {
    Buffer next;
    std::size_t capacity = kBufferSize;
    if (HoldsWholeBuffer()) {
        if (CBlockPool* pool = CBlockPool::ForThisProcess()) next = pool->TakeKeptInput();
    }
    if (!next) {
        next = NewBuffer();
        capacity = kInitialCapacity;
    }
    // Returning here, before anything is touched, leaves the gathered block and its history in
    // place.
    if (!next) return nullptr;
    const std::size_t length = keepHistory ? std::min(end_ - historyStart_, kHistorySize) : 0;
    if (length != 0) std::memcpy(next.get(), buffer_.get() + end_ - length, length);
    Buffer old = std::move(buffer_);
    buffer_ = std::move(next);
    capacity_ = capacity;
    limit_ = kBlockSize;
    historyStart_ = 0;
    start_ = end_ = length;
    return old;
}

void CBlockInput::AddHistory(const Bytef* data, std::size_t length) {
    // REQUIRES: nothing gathered. The dictionary's tail goes in front of the next block.
    // With the history at the front, a window's worth more always fits (kInitialCapacity).
    const std::size_t kept = std::min(length, kHistorySize);
    // After a slide end_ is at most kHistorySize, so kept more bytes still fit in
    // kInitialCapacity.
    if (end_ + kept > std::min(capacity_, kBufferSize - kBlockSize)) MoveHistoryToFront();
    std::memcpy(buffer_.get() + end_, data + (length - kept), kept);
    end_ += kept;
    start_ = end_;
    historyStart_ = std::max(historyStart_, end_ - std::min(end_, kHistorySize));
}

bool CBlockInput::CopyTo(CBlockInput& copy) const {
    if (!buffer_) {
        copy.Release();
        if (retainedLength_ == 0) return true;
        copy.retained_.reset(new (std::nothrow) Bytef[retainedLength_]);
        if (!copy.retained_) return false;
        std::memcpy(copy.retained_.get(), retained_.get(), retainedLength_);
        copy.retainedLength_ = retainedLength_;
        return true;
    }
    Buffer buffer(new (std::nothrow) Bytef[capacity_]);
    if (!buffer) return false;
    // The copy gets a buffer of the same capacity and the live bytes at the same offsets, so every
    // index carries over as it is.
    std::memcpy(buffer.get() + historyStart_, buffer_.get() + historyStart_, end_ - historyStart_);
    copy.buffer_ = std::move(buffer);
    copy.capacity_ = capacity_;
    copy.limit_ = limit_;
    copy.historyStart_ = historyStart_;
    copy.start_ = start_;
    copy.end_ = end_;
    return true;
}

std::size_t CBlockInput::Recent(Bytef* out) const {
    if (!buffer_) {
        if (retainedLength_ != 0) std::memcpy(out, retained_.get(), retainedLength_);
        return retainedLength_;
    }
    const std::size_t length = RecentLength();
    std::memcpy(out, buffer_.get() + end_ - length, length);
    return length;
}

}  // namespace velmor
