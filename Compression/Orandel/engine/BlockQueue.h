// The zlib mode's blocks between gathering and the host's buffer, in stream order: each is
// compressed here or by the process's pool, and its output is delivered from the block's own
// buffer, oldest first, followed by the trailer behind the final block. Nothing is copied on the
// way but into the host's buffer.
//
// Waiting. A block the pool has is waited for only where the stream must (the oldest block, when
// the host has output space for it, a copy, a change of parameters); the waiting thread first
// takes the stream's own blocks that no pool thread has taken yet and compresses them itself. A
// block queued before a fork is compressed again in the child, which has none of the parent's
// threads. A block the pool hands back (no memory for a thread's compressor, or the pool
// stopping) is compressed here as well.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "BlockCompressor.h"
#include "BlockInput.h"
#include "BlockPool.h"
#include "StreamLayout.h"

namespace velmor {

class CBlockQueue {
  public:
    // A whole block's output buffer: its bound and the longest trailer.
    static std::size_t OutputSize();
    // The output buffer of a block of inputLength bytes.
    static std::size_t OutputSizeFor(std::size_t inputLength);
    // The most blocks a stream of `workers` holds at once, compressed or waiting for delivery.
    // Blocks take very different times (text against zeros or compressed bytes), and the block
    // next in line holds up all the others' delivery: a stream that may run this far past it keeps
    // the pool's threads and its own busy while a slow block is compressed. With 2n + 3 a core
    // idled a tenth of the time in vmzip -6 -p 2 on this machine's files; with 6n + 3 it took 9%
    // less time, in the same peak memory (finished blocks wait in buffers of their own size).
    static constexpr std::size_t kBlocksPerWorker = 6;
    static std::size_t MaxBlocksFor(int workers) {
        return kBlocksPerWorker * static_cast<std::size_t>(workers) + 3;
    }
    static constexpr std::size_t kMaxBlocks = kBlocksPerWorker * kMaxWorkers + 3;
    // Buffers a stream keeps for its next blocks once delivered.
    static constexpr std::size_t kSparesKept = 2;

    explicit CBlockQueue(z_streamp record);
    ~CBlockQueue();
    CBlockQueue(const CBlockQueue&) = delete;
    CBlockQueue& operator=(const CBlockQueue&) = delete;

    // Makes one output buffer, so the queue can always go on; false when refused. The compressors
    // of runs of small blocks use `allocator` (the host's); the other blocks compressed on the
    // calling thread borrow the pool's compressors, one block at a time, and are stored where
    // none can be had.
    bool Prepare(core::Allocator allocator);
    // Lets go of all blocks (waiting for those a pool thread is compressing) and of every buffer.
    void Clear();

    std::size_t Size() const { return blocks_.size(); }
    bool Empty() const { return blocks_.empty(); }
    // Whether a block of inputLength bytes can be added without waiting: below `limit` blocks and
    // an output buffer free or obtainable.
    bool HasRoom(std::size_t limit, std::size_t inputLength);

    // Compresses `job` on the calling thread now. A small block continues the previous block's
    // compression when that was a small block too (see CZlibModeEngine's design note).
    void AddCompressedHere(BlockJob job, bool small);
    // Hands `job`, whose input lives in `window` (which the block keeps until it is compressed),
    // to the pool; compresses it here when the pool refuses. Without a window the job reads the
    // host's input, and CompleteHostInput must follow before the host has its buffer back. A
    // whole window is the pool's to keep once the block is compressed.
    void AddToPool(BlockJob job, CBlockInput::Buffer window, int threads, bool wholeWindow);
    // Makes sure no block reads the host's input any more: each is compressed, or given a copy
    // of its input.
    void CompleteHostInput();
    // Lets go of the spare output buffers: kept for the blocks of one call, they would make an
    // open stream that waits between calls hold a whole block's buffer more than its output.
    void ReleaseSpares() { spareOutputs_.clear(); }

    // Delivers what is ready, oldest first, into the host's buffer; with `wait`, waits for the
    // oldest block while the host has output space. The final block's trailer follows it.
    void Deliver(bool wait, layout::Wrapper wrapper);
    // Waits for every block (for a copy or a change of parameters).
    void FinishAll();
    // The next small block starts afresh from its history (after a full flush, a dictionary or
    // new parameters).
    void BreakContinuation() { last_ = LastBlock::Other; }
    // The bytes that wait to be delivered, for a bound; blocks not yet compressed count their
    // bound.
    std::uint64_t WaitingBound() const;
    // Bytes of finished blocks not yet delivered, without waiting for any.
    std::size_t ReadyBytes() const;
    // The first failure of a block, or Z_OK.
    int Failure() const { return failure_; }

    // Makes `copy` hold this queue's undelivered output (every block finished first).
    bool CopyTo(CBlockQueue& copy);

  private:
    struct Block;
    using Buffer = std::unique_ptr<Bytef[]>;

    // A block of this queue with an output buffer, which `job` is set to write into.
    // REQUIRES: HasRoom for its length.
    std::unique_ptr<Block> NewBlock(BlockJob& job);
    // Which of the calling thread's compressors serves a block.
    enum class Runner {
        Lent,     // the pool's, lent for the block
        ZlibRun,  // zlib's stream of the runs of small blocks
        CoreRun,  // the core that goes on from the run's last block
    };
    // Decides, as a block is added, which of this thread's compressors serves it: a small block
    // that follows a small block goes on from the last one, on the continuing core where the core
    // serves the stream, else on zlib's stream (the first of such a run on the lent core where it
    // serves the stream, the second from its history on the run's compressor). Depends on the
    // blocks' order and sizes alone, so the bytes do too.
    void PlanHere(BlockJob& job, bool small, Runner* runner);
    // Makes the continuing core, with its memory; false when refused.
    bool PrepareCoreRun();
    void CompressHere(Block& block);
    // Moves a withdrawn task's history and input out of the host's buffer into its own; false when
    // refused.
    static bool CopyHostInput(PoolTask& task);
    // Makes sure `block` is compressed, waiting for or redoing a pool block as needed.
    void Complete(Block& block);
    bool IsComplete(Block& block);
    void Recycle(Block& block);
    void Settle(Block& block, layout::Wrapper wrapper);

    z_streamp const record_;
    std::deque<std::unique_ptr<Block>> blocks_;
    std::vector<Buffer> spareOutputs_;  // whole ones
    Buffer nextOutput_;                 // a buffer HasRoom took for a shorter block
    std::size_t nextOutputSize_ = 0;
    core::Allocator allocator_ = core::DefaultAllocator();  // the host's, for the run compressors
    CBlockCompressors
        small_;  // zlib's stream for runs of small blocks, each going on from the last
    std::unique_ptr<CContinuingBlockCompressor> coreRun_;  // the core's, made when first needed
    enum class LastBlock { Other, SmallOnHere, SmallOnSmall, SmallOnCoreRun };
    LastBlock last_ = LastBlock::Other;  // the last block added, as PlanHere decided it
    bool smallReady_ = false;
    int failure_ = Z_OK;
};

}  // namespace velmor
