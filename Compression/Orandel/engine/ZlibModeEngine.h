// The deflate stream of the zlib mode: behaves like zlib's own stream in everything a host can
// observe except speed, for programs written for zlib.
//
// Design. A stream moves through one Stage at a time, changed only by Enter:
//
// - Direct. Calls go to zlib's own stream on the calling thread (CDirectStream), with the host's
//   buffers and allocator. With zlib's core (VELMOR_CORE=zlib) a stream that never takes more than
//   kBlockSize bytes of data stays here and gives exactly zlib's bytes, result codes and fields,
//   and starts no thread. With the library's own core (the default) the direct stream only writes
//   the header (and serves a stream that ends without data): the first call that brings data
//   grows the stream into blocks. A stream that cannot grow into blocks (level 0, a direct
//   Z_FINISH, or no memory for blocks) enters DirectOnly and stays zlib's own until it is reset.
// - Blocks. The direct stream ends its data on a byte boundary (its window is kept as history)
//   and input is gathered into blocks of kBlockSize bytes (CBlockInput). A full block is handed on
//   only once input beyond it arrives, and a block ends as the host's flush says, so where blocks
//   end depends on the input and the calls alone: the same calls give the same bytes, whatever the
//   timing or the worker count (with one worker every block is compressed on the calling thread).
//   Full blocks go to the process's pool (CBlockPool) where other blocks can run beside them;
//   the rest are compressed on the calling thread at once. Every block is compressed with the 32
//   KiB of input before it as history (none after a full flush) and ends on a byte boundary, by
//   the library's core where it serves the parameters, by zlib's otherwise. A small block that
//   follows a small block goes on from where the last one left off instead of reading its
//   history again: on the core that keeps its window and match finder from block to block
//   (core::CContinuingCore) where the core serves the stream, else on zlib's stream. A stream
//   that flushes after every small message pays for its messages, not for their history.
//   Output is delivered in order (CBlockQueue), the trailer behind the final block.
//   A call that brings a whole block with input beyond it, or the whole block a flush ends, while
//   nothing is gathered and the block's history lies right before it (a stream's first bytes,
//   or the host input this call just compressed), hands the block on where the host holds it,
//   without a copy: one-shot calls and large writes copy nothing. Before such a call returns,
//   each of its blocks is compressed, or, if still queued, given a copy of its input.
// - Finishing, Finished. The final block has been handed on; once its output is delivered the
//   stream releases its block memory and answers Z_STREAM_END, as zlib. It keeps only the last
//   window of input, which deflateGetDictionary answers until the stream is reset or ended.
//
// Memory. The turn to blocks takes all that the block stage needs to go on (a gathering buffer and
// one output buffer); if it is refused, the stream stays direct. After that a stream asks for more
// only to run ahead, and does without where it is refused (a block no compressor can get memory
// for is stored, and a gathering buffer that cannot grow ends its block early), so a stream never
// fails for lack of memory or threads after deflateInit. A stream holds about what it has taken
// and not yet delivered: its gathering buffer grows with the input, a block's input goes as soon
// as it is compressed and its output shrinks to its size, and the compressors' working memory is
// the pool's, lent for one block at a time. At most 6n + 3 blocks (n the stream's worker count,
// CBlockQueue::MaxBlocksFor) are compressed or wait for delivery at once, and the pool bounds the
// blocks queued in the whole process.
//
// Checks and counters. The check value, total_in, next_in and avail_in follow the input as it is
// taken, on the calling thread, so the record is zlib's after every call.
#pragma once

#include <zlib.h>

#include <memory>
#include <string>

#include "BlockInput.h"
#include "BlockQueue.h"
#include "DeflateEngine.h"
#include "DirectStream.h"
#include "StreamLayout.h"
#include "StreamRules.h"

namespace velmor {

class CZlibModeEngine final : public CDeflateEngine {
  public:
    static constexpr std::size_t kBlockSize = CBlockInput::kBlockSize;
    // The thread count that asks for one worker per usable processor, counted when the stream
    // first grows into blocks.
    static constexpr int kOnePerProcessor = -1;

    explicit CZlibModeEngine(z_streamp record);
    ~CZlibModeEngine() override;
    CZlibModeEngine(const CZlibModeEngine&) = delete;
    CZlibModeEngine& operator=(const CZlibModeEngine&) = delete;

    z_streamp Record() const override { return record_; }

    // zlib's deflateInit2_ with the host's allocator; threadCount (1 to kMaxWorkers, or
    // kOnePerProcessor) workers once the stream grows into blocks, none when 1. Answers zlib's
    // result.
    // With fastCore the library's own deflate core compresses every block it serves, from a
    // stream's first byte on; zlib's core serves the rest, as without it.
    int Init(const StreamParameters& parameters, const char* version, int streamSize,
             int threadCount, bool fastCore);
    int Deflate(int flush) override;
    // zlib's deflateEnd: Z_DATA_ERROR for a stream that began and did not finish, Z_OK otherwise.
    // Everything is released either way.
    int End() override;
    int Reset() override;
    int Params(int level, int strategy) override;
    int SetDictionary(const Bytef* dictionary, uInt length) override;
    // zlib's while the stream is direct; Z_STREAM_ERROR once it is in blocks, where bits inserted
    // ahead of a block would break the byte boundaries the blocks join on.
    int Prime(int bits, int value) override;
    // A bound that one finishing call with that much output space always completes within.
    uLong Bound(uLong sourceLength) const override;
    std::unique_ptr<CDeflateEngine> Copy(z_streamp record, int* result) override;
    int SetHeader(gz_headerp header) override;
    // zlib's while the stream is direct; the blocks keep their level's own tuning.
    int Tune(int goodLength, int maxLazy, int niceLength, int maxChain) override;
    int Pending(unsigned* pending, int* bits) override;
    int GetDictionary(Bytef* dictionary, uInt* length) override;
    // zlib's while the stream is direct; a stream in blocks is reset afresh.
    int ResetKeep() override;

  private:
    enum class Stage { Direct, DirectOnly, Blocks, Finishing, Finished };
    void Enter(Stage stage);
    static bool InBlocksStage(Stage stage) { return stage >= Stage::Blocks; }
    bool InBlocks() const { return InBlocksStage(stage_); }

    int DirectDeflate(int flush);
    bool ShouldGrowIntoBlocks();
    // Whether the library's core serves the stream's blocks as its parameters stand.
    bool CoreServes() const;
    // Z_OK, having entered Blocks; Z_OK having entered DirectOnly when memory is refused; or the
    // direct stream's failure.
    int GrowIntoBlocks();

    int BlockDeflate(int flush);
    // Takes the host's input into blocks; without output space, only as far as no waiting is
    // needed (aheadOfOutput) or not at all. True when it stopped short to leave the rest of the
    // input to the flush's own block, compressed from the host's buffer (DispatchFromHost).
    bool TakeInput(bool aheadOfOutput, int flush = Z_NO_FLUSH);
    bool MayRunAhead(bool aheadOfOutput) const;
    void DeliverAsTaken();
    // Hands the gathered block on, ending as `ending` says; false when there is no room for it
    // without output space to free some.
    bool Dispatch(BlockEnding ending, bool fullFlush);
    // Whether the next block can be compressed from the host's buffer: in a deflate call, with
    // output space, nothing gathered, and its history (if any) right before it in that buffer.
    bool CanCompressFromHost() const;
    // Hands on the next `length` bytes of the host's input as a block, without copying them.
    bool DispatchFromHost(std::size_t length, BlockEnding ending, bool fullFlush);
    // Room in the queue for a block of `length` bytes, delivering for it; false without output
    // space to free some.
    bool MakeRoom(std::size_t length);
    // The job of a block after its history; the stream's first data also sets data_type.
    BlockJob JobFor(const Bytef* block, std::size_t length, std::size_t historyLength,
                    BlockEnding ending);
    bool ShouldPool(std::size_t length, BlockEnding ending) const;
    void Dispatched(BlockEnding ending, std::size_t length, bool fullFlush);
    class HostInputCall;
    // Delivers what is ready; with `wait`, waits for blocks while the host has output space.
    void Deliver(bool wait);
    bool AllDelivered() const { return queue_.Empty() && !direct_.EndPending(); }
    BlockJob JobTemplate() const;
    std::size_t MaxBlocks() const { return CBlockQueue::MaxBlocksFor(threadCount_); }
    int Answer(int result);  // sets zlib's message for an error deflate answers

    z_streamp const record_;
    CDirectStream direct_;
    CBlockInput input_;
    CBlockQueue queue_;
    Stage stage_ = Stage::Direct;
    bool initialised_ = false;

    StreamParameters parameters_;  // the level resolved; level and strategy as deflateParams left
    layout::StreamFormat format_;
    int threadCount_ = 1;
    bool fastCore_ = false;
    // The host's allocator, for what the calling thread's compressors allocate.
    struct HostAllocator {
        alloc_func zalloc;
        free_func zfree;
        voidpf opaque;
    } hostAllocator_{};
    core::Allocator CompressorAllocator();

    static constexpr int kNoFlushYet = -2;
    int lastFlush_ = kNoFlushYet;
    bool flushedSinceInput_ = true;  // no input was taken since the last block that ends a flush
    // Within a deflate call (HostInputCall): where the host's input stood at the call's start. The
    // input taken since lies right before next_in, so a block's history that is no longer than it
    // is there too, whether the blocks it came in were gathered or compressed in place.
    bool hostInputCall_ = false;
    const Bytef* hostInputStart_ = nullptr;
};

}  // namespace velmor
