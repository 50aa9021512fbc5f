// The deflate stream of the zlib mode: behaves like zlib's own stream in everything a host can
// observe except speed, for programs written for zlib.
//
// Design. A stream starts direct: every call goes to a zlib stream of its own on the calling
// thread, with the host's buffers and allocator, so a stream that never takes more than
// kBlockSize bytes of input gives exactly zlib's bytes, result codes and fields, and starts no
// thread. When a call would take the stream past kBlockSize bytes, the direct stream ends its data
// on a byte boundary (its window is kept as history) and the stream turns parallel:
//
// - Gathering. Input is copied into blocks of kBlockSize bytes; a Z_NO_FLUSH call may produce no
//   output, as zlib buffers. A full block goes to the stream's pool (CJobPool), whose threads each
//   take the next block as soon as they are free, so blocks of uneven cost keep every thread busy.
//   Where the calling thread would otherwise wait (at the limit of blocks in flight, a flush, the
//   finish), it compresses the blocks no thread has taken yet itself. A call may return while its
//   blocks are being compressed; their output is delivered, in order, on later calls.
// - History. Each block is compressed with the 32 KiB of input before it as its dictionary (none
//   after a full flush), so the ratio stays within a fraction of a per cent of zlib's. Blocks end
//   on a byte boundary with the fewest bytes the format allows (kAlignedBlock), a flushing block
//   with the flush's own empty stored block, the last one with the final block; they concatenate.
// - Memory. At most 2n + 3 blocks (n pool threads) are compressed or wait for delivery at once,
//   each its input, a copy of its history and room for its output: about 600 KiB a block, 4 MiB
//   with 2 threads, beside the threads' zlib streams (about 270 KiB each at the default memory
//   level). A call that would exceed it finishes the oldest block first.
// - Checks and counters. The check value, total_in, next_in and avail_in follow the input as it is
//   taken, on the calling thread, so the record is zlib's after every call.
//
// The pool is started the first time a stream turns parallel and kept until deflateEnd: each
// stream has its own, so streams share nothing and a host that ends its streams and unloads the
// library leaves no thread behind. A forked child, which has the memory but not the threads,
// starts a pool of its own and compresses again the blocks that were in flight at the fork.
#pragma once

#include <zlib.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CompressionWorker.h"
#include "DeflateEngine.h"
#include "HostOutput.h"
#include "JobPool.h"
#include "StreamLayout.h"

namespace velmor {

class CZlibModeEngine final : public CDeflateEngine {
  public:
    static constexpr uInt kBlockSize = 256 * 1024;
    static constexpr uInt kHistorySize = 32 * 1024;

    // An engine for the host's record `record`, which it serves alone.
    explicit CZlibModeEngine(z_streamp record);
    ~CZlibModeEngine() override;
    CZlibModeEngine(const CZlibModeEngine&) = delete;
    CZlibModeEngine& operator=(const CZlibModeEngine&) = delete;

    z_streamp Record() const override { return record_; }

    // The most workers a stream may have, and the thread count that asks for one per processor
    // (at most kMaxWorkers), counted when the stream first turns parallel.
    static constexpr int kMaxWorkers = 64;
    static constexpr int kOnePerProcessor = -1;

    // zlib's deflateInit2_ with the host's allocator; threadCount (1 to kMaxWorkers, or
    // kOnePerProcessor) workers once the stream turns parallel, none when 1. Answers zlib's
    // result.
    int Init(int level, int method, int windowBits, int memLevel, int strategy, const char* version,
             int streamSize, int threadCount);
    int Deflate(int flush) override;
    // zlib's deflateEnd: Z_DATA_ERROR for a stream that began and did not finish, Z_OK otherwise.
    // Everything is released either way.
    int End() override;
    int Reset() override;
    int Params(int level, int strategy) override;
    int SetDictionary(const Bytef* dictionary, uInt length) override;
    // zlib's while the stream is direct; Z_STREAM_ERROR once it is parallel, where bits inserted
    // ahead of a block would break the byte boundaries the blocks join on.
    int Prime(int bits, int value) override;
    // A bound that one finishing call with that much output space always completes within.
    uLong Bound(uLong sourceLength) const override;
    std::unique_ptr<CDeflateEngine> Copy(z_streamp record, int* result) override;

  private:
    struct Block;

    // Makes `copy`, a fresh engine for another record, a copy of this stream.
    int CopyInto(CZlibModeEngine& copy);

    // The direct stream.
    int DirectCall(int flush);
    // The host's record and the direct stream's, which zlib works on, copied one way or the other
    // around every call the direct stream serves.
    void CopyFieldsToDirect();
    void CopyDirectFields();
    // The counters, check and data type of a direct stream that starts (again); no message.
    void CopyDirectCounters();
    bool ShouldTurnParallel();
    int TurnParallel();

    // The parallel stream.
    int ParallelDeflate(int flush);
    // Copies the host's input into blocks, handing full ones over. Without output space, input is
    // still taken aheadOfOutput as far as no waiting is needed.
    void TakeInput(bool aheadOfOutput);
    bool CanDispatchWithoutWaiting() const;
    // Appends data (its last kHistorySize bytes at most) to the history, keeping the last
    // kHistorySize bytes.
    void ExtendHistory(const Bytef* data, std::size_t length);
    // Hands the gathering block, ending as `jobFlush` says, to the pool or the calling thread.
    void Dispatch(int jobFlush);
    std::size_t MaxBlocksInFlight() const { return 2 * static_cast<std::size_t>(threadCount_) + 3; }

    // The calling thread's lane and the pool, started the first time the stream turns parallel.
    bool StartWorkers();
    void StartPool();
    void ReleasePool();
    void RestartWorkersAfterFork();
    void Submit(Block& block);
    void CompressHere(Block& block);
    void TakeResult(Block& block);
    // Whether the block's result is in; with `wait`, makes it so, compressing on the calling
    // thread what no pool thread has taken yet rather than sleeping.
    bool Finished(Block& block, bool wait);
    // Delivers the oldest block's output (and the trailer behind the final block); false when
    // there is none, or it is not done and `wait` is false.
    bool CollectOldest(bool wait);
    void CollectReady();
    void FinishAll();
    // Waits for the blocks a pool thread is compressing and forgets them all.
    void DropInFlight();

    z_streamp const record_;
    HostOutput output_;
    std::unique_ptr<z_stream> direct_;  // null until Init succeeds and after End
    bool parallel_ = false;             // the direct stream has handed over to the blocks
    bool directFinishing_ = false;      // the direct stream took Z_FINISH: it stays direct

    // Parameters, as zlib keeps them.
    layout::StreamFormat format_;
    int method_ = Z_DEFLATED;
    int memLevel_ = 8;
    int level_ = 6;
    int strategy_ = Z_DEFAULT_STRATEGY;
    int threadCount_ = 1;
    std::string version_;

    // The parallel stream.
    std::vector<Bytef> gathering_;
    std::vector<Bytef> history_;  // the last kHistorySize bytes of input before gathering_
    std::deque<std::unique_ptr<Block>> inFlight_;  // in stream order
    CCompressionWorker hostLane_;                  // runs on the calling thread
    std::unique_ptr<CJobPool> pool_;               // null when no thread could be started
    bool workersStarted_ = false;                  // the lane and the pool, kept across resets
    static constexpr int kNoFlushYet = -2;
    int lastFlush_ = kNoFlushYet;
    bool flushedSinceInput_ = true;  // no input was taken since the last block that ends a flush
    bool finished_ = false;          // the final block has been dispatched
    int failure_ = Z_OK;             // the first failure of a block, answered from then on
};

}  // namespace velmor
