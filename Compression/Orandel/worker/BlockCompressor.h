// The compressing of one block of a zlib-mode stream, behind one small interface, so that the
// block queue and the pool's threads never know which compressor serves a block.
//
// A block is up to one block's input after up to 32 KiB of history (none after a full flush),
// compressed into raw deflate data that ends on a byte boundary as `ending` says, so that blocks
// concatenate. The output is a function of the job alone: whichever thread compresses it, the
// bytes are the same.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>

#include "CompressionWorker.h"
#include "ContinuingCore.h"
#include "DeflateCore.h"

namespace velmor {

enum class BlockEnding {
    Aligned,  // on a byte boundary with the fewest bytes the format allows; more data follows
    Sync,     // an empty stored block after the data (a sync, partial or full flush)
    Final,    // the last block of the stream
};

// The parameters a stream's blocks are compressed with.
struct BlockParameters {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int method = Z_DEFLATED;
    int windowBits = 15;  // of the stream; blocks are raw
    int memLevel = 8;
    // The library's own deflate core compresses the blocks it serves; zlib's the others.
    bool fastCore = false;
    bool operator==(const BlockParameters& other) const {
        return level == other.level && strategy == other.strategy && method == other.method &&
               windowBits == other.windowBits && memLevel == other.memLevel &&
               fastCore == other.fastCore;
    }
    bool operator!=(const BlockParameters& other) const { return !(*this == other); }
};

struct BlockJob {
    const Bytef* history = nullptr;  // the input before the block
    std::size_t historyLength = 0;
    const Bytef* input = nullptr;
    std::size_t inputLength = 0;
    Bytef* output = nullptr;
    std::size_t outputCapacity = 0;  // at least OutputBound(inputLength)
    BlockEnding ending = BlockEnding::Aligned;
    BlockParameters parameters;
    // The block follows the compressor's previous block of the same stream directly, with the same
    // parameters and no full flush between: it may go on from the state that block left.
    bool continuesPrevious = false;
};

struct BlockOutcome {
    int result = Z_ERRNO;  // Z_OK, or zlib's error
    std::size_t produced = 0;
};

// The output space that always holds a block of `inputLength` bytes, with any ending.
std::size_t OutputBound(std::size_t inputLength);

// The block as stored blocks, which need no memory at all: the last resort of a stream that can
// get none for a compressor.
BlockOutcome StoreBlock(const BlockJob& job);

class CBlockCompressor {
  public:
    virtual ~CBlockCompressor() = default;
    // REQUIRES: job.outputCapacity >= OutputBound(job.inputLength).
    virtual BlockOutcome Compress(const BlockJob& job) = 0;
};

// Blocks compressed by zlib's deflate on a raw stream of its own, made again when a job's window
// or memory level differs from the last one's.
class CZlibBlockCompressor final : public CBlockCompressor {
  public:
    BlockOutcome Compress(const BlockJob& job) override;
    // Makes the stream for these parameters now, so that Compress needs no memory; zlib's result.
    int Make(const BlockParameters& parameters);

  private:
    CCompressionWorker stream_;  // without a thread: jobs run on the caller's
    BlockParameters made_;
    bool ready_ = false;
};

// Blocks compressed by the library's own deflate core (a pure function of the job: the same bytes
// on any thread), its memory sized to the largest block it has had.
class CCoreBlockCompressor final : public CBlockCompressor {
  public:
    explicit CCoreBlockCompressor(core::Allocator allocator) : core_(allocator) {}
    BlockOutcome Compress(const BlockJob& job) override;
    // Memory for blocks of up to `length` bytes; false when refused.
    bool Reserve(std::size_t length) { return core_.Reserve(length); }
    // Whether the core compresses blocks of these parameters (else zlib's compressor does).
    static bool Serves(const BlockParameters& parameters);

  private:
    core::CDeflateCore core_;
};

// The blocks of a stream's runs of small blocks, by the core that goes on from the run's last
// block (core::CContinuingCore): a block that continues the run reads no history again and
// indexes only its own bytes. The bytes depend on the run's blocks alone.
class CContinuingBlockCompressor final : public CBlockCompressor {
  public:
    explicit CContinuingBlockCompressor(core::Allocator allocator) : core_(allocator) {}
    // Goes on from the last block where job.continuesPrevious says it may and the parameters are
    // the run's; starts a run from the job's history otherwise.
    BlockOutcome Compress(const BlockJob& job) override;
    // Takes its memory; false when refused.
    bool Reserve() { return core_.Reserve(); }
    // Whether it compresses blocks of these parameters and length.
    static bool Serves(const BlockParameters& parameters, std::size_t length);

  private:
    core::CContinuingCore core_;
};

// A thread's compressors, one of each kind, made when first asked for, with the allocator given
// (the host's, for the compressors of a host's own thread).
class CBlockCompressors {
  public:
    explicit CBlockCompressors(core::Allocator allocator = core::DefaultAllocator())
        : allocator_(allocator) {}
    // The compressor for `job`. REQUIRES: Prepare(job) succeeded.
    CBlockCompressor& For(const BlockJob& job);
    // Makes the compressor `job` needs, with memory for its block, so that it compresses without
    // asking for more; false when refused.
    bool Prepare(const BlockJob& job);

  private:
    core::Allocator allocator_;
    std::unique_ptr<CZlibBlockCompressor> zlib_;
    std::unique_ptr<CCoreBlockCompressor> core_;
};

}  // namespace velmor
