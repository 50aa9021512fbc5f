// The zlib mode's gathering of input into blocks. The block being gathered sits in one buffer
// right behind the input before it, its history, so a block is compressed where it was gathered,
// and a block that follows one compressed here needs no copy of its history: the buffer slides the
// history to its front only when the room behind it runs short. A block that goes to another
// thread takes the buffer along, and a fresh one takes over with a copy of the history.
//
// Memory. A buffer starts at kInitialCapacity and doubles as input arrives, so a stream holds about
// what it has taken: a stream that keeps a little input between calls does not hold a whole
// block's room. Past half a block it grows to a whole buffer (kBufferSize) at once, one that a
// compressed block left with the pool where there is one (CBlockPool::TakeKeptInput). Where a
// larger buffer is refused, the block ends early, as full.
//
// The check value, total_in, next_in and avail_in follow the input as it is taken, so the record
// is zlib's after every call.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "StreamLayout.h"

namespace velmor {

class CBlockInput {
  public:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    static constexpr std::size_t kHistorySize = 32 * 1024;
    // Room for a block behind its history, and a quarter block more, so that small blocks that
    // follow each other slide the history only every 64 KiB.
    static constexpr std::size_t kBufferSize = kHistorySize + kBlockSize + kBlockSize / 4;
    // Room for the history and as much input again, so that a dictionary always fits.
    static constexpr std::size_t kInitialCapacity = 2 * kHistorySize;

    using Buffer = std::unique_ptr<Bytef[]>;
    // A buffer of kInitialCapacity bytes, or null when memory is refused.
    static Buffer NewBuffer();

    // Starts gathering in `buffer` after `history` (the last historyLength bytes count, at most
    // kHistorySize). REQUIRES: buffer came from NewBuffer.
    void Start(Buffer buffer, const Bytef* history, std::size_t historyLength);
    // Lets go of the buffer, and of what Retire kept; Started() is false then.
    Buffer Release();
    // Lets go of the buffer but keeps the last input taken (at most kHistorySize bytes) for
    // Recent(), in memory of its own size: a finished stream still answers its dictionary, as
    // zlib's keeps its window until it is reset or ended. Nothing is kept where memory is refused.
    void Retire();
    bool Started() const { return buffer_ != nullptr; }
    // Whether the buffer is a whole one, which the pool may keep for another stream once the
    // block gathered in it is compressed.
    bool HoldsWholeBuffer() const { return capacity_ == kBufferSize; }

    std::size_t Gathered() const { return end_ - start_; }
    // A whole block, or as much as the memory given allowed.
    bool Full() const { return Gathered() == limit_; }
    bool Empty() const { return end_ == start_; }
    // Whether `length` more bytes fit in the buffer as it is.
    bool Fits(std::size_t length) const {
        return length <= limit_ - Gathered() && length <= capacity_ - end_;
    }
    // Copies as much of the host's input as the block has room for, growing the buffer as needed.
    void Take(z_streamp record, layout::Wrapper wrapper);
    // Takes `length` bytes of the host's input that were handed on as a block where the host
    // holds them: they count as taken, and their tail becomes the history (after a full flush,
    // none). REQUIRES: Empty().
    void TakeCompressed(z_streamp record, std::size_t length, layout::Wrapper wrapper,
                        bool keepHistory);

    const Bytef* Block() const { return buffer_.get() + start_; }
    const Bytef* History() const { return buffer_.get() + historyStart_; }
    std::size_t HistoryLength() const { return start_ - historyStart_; }

    // The gathered block has been compressed from this buffer: the next block follows it. After a
    // full flush the next block has no history.
    void Continue(bool keepHistory);
    // The gathered block goes elsewhere in this buffer: a new one takes over, with the history the
    // next block needs. After a whole buffer, it is a whole one the pool kept where there is one:
    // the next block is likely to fill it too, and a kept buffer's pages are in memory already.
    // Answers the old buffer; null, with nothing changed, when memory is refused.
    Buffer HandOver(bool keepHistory);

    // A raw dictionary, set between blocks: it joins the history.
    void AddHistory(const Bytef* data, std::size_t length);
    // The last input taken (the history and the gathered block), at most kHistorySize bytes;
    // answers its length.
    std::size_t Recent(Bytef* out) const;

    // Makes `copy` gather on from the same point (or keep what Retire kept), in a buffer of its
    // own; false when refused.
    bool CopyTo(CBlockInput& copy) const;

  private:
    void MoveHistoryToFront();
    // The check value and counters follow `taken` bytes of the host's input.
    static void Advance(z_streamp record, uInt taken, layout::Wrapper wrapper);
    // How many bytes Recent answers while the buffer is held.
    std::size_t RecentLength() const { return std::min(end_ - historyStart_, kHistorySize); }
    // Makes room for `length` more bytes behind the gathered ones; false when refused.
    bool Grow(std::size_t length);

    Buffer buffer_;
    std::size_t capacity_ = 0;
    std::size_t limit_ = kBlockSize;  // the most the gathered block may hold
    Buffer retained_;                 // after Retire: the last input taken, retainedLength_ bytes
    std::size_t retainedLength_ = 0;
    std::size_t historyStart_ = 0;
    std::size_t start_ = 0;  // the gathered block
    std::size_t end_ = 0;
};

}  // namespace velmor
