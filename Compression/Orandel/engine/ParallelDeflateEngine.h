// The engine of the per-call layout, for programs written for this library: every deflate call is
// cut into one slice per worker. (Streams of programs written for zlib use CZlibModeEngine.)
//
// Design. Each deflate call is cut into batches; almost always a call is exactly one batch. A batch
// cuts the input into one slice per worker (equal lengths, the first A mod n one byte longer) and
// the output space into as many consecutive output shares, hands every worker but the first its
// job, runs the first job on the calling thread, and waits for the others with one wait. Job 0 is
// handed out last: the calling thread compresses it only once every other job is running, so all
// workers run at once. The workers compress raw deflate straight into their shares, each slice on
// its own, with an empty history. Then, on the host's thread, the join moves each job's bytes down
// behind the previous job's (one forward move per job but the first), combines the slices' check
// values in order, and advances the host's record.
//
// Joints. Every job but the one that finishes the stream ends with a full flush: an empty stored
// block (00 00 FF FF after up to one byte of block header), which leaves the data on a byte
// boundary, so slices and calls concatenate into one deflate stream. A joint costs 4 or 5 bytes,
// and each slice loses the history of the data before it; that is the price of parallelism.
//
// Wrapper. The engine writes the zlib or gzip header ahead of the first job's data and the trailer
// (combined check value, and for gzip the total length) behind the finishing job's final block.
//
// Never losing a byte. Output that finds no room (the header, a job's output beyond its share, the
// trailer) waits in HostOutput and is delivered in order, ahead of everything newer, on this call
// or the next. A call whose output space is below the bound of its input takes at most
// kShortCallInputPerWorker bytes per worker in each batch, so the waiting bytes stay few, and runs
// further batches while input and output space remain. The host thus sees zlib's progress
// contract: Z_OK with output space left means all input was taken and, for a flush, delivered;
// Z_STREAM_END means the whole stream has been delivered.
//
// After fork() the child's workers have no threads; their jobs then run one after another on the
// calling thread (JobBatch), with the same bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "DeflateEngine.h"
#include "HostOutput.h"
#include "Platform.h"
#include "StreamLayout.h"
#include "WorkerThread.h"

namespace velmor {

class CCompressionWorker;

class CParallelDeflateEngine final : public CDeflateEngine {
  public:
    static constexpr int kMaxWorkers = velmor::kMaxWorkers;
    // Input taken per worker in one batch of a call whose output space is short.
    static constexpr uInt kShortCallInputPerWorker = 1u << 20;
    // Batches up to this size run on the calling thread alone: compressing a few hundred bytes
    // per worker costs less than waking the workers and waiting for them.
    static constexpr uInt kRunHereLimit = 2048;

    // An engine for the host's record `record`, which it serves alone.
    explicit CParallelDeflateEngine(z_streamp record);
    ~CParallelDeflateEngine() override;
    CParallelDeflateEngine(const CParallelDeflateEngine&) = delete;
    CParallelDeflateEngine& operator=(const CParallelDeflateEngine&) = delete;

    z_streamp Record() const override { return record_; }

    // threadCount -1 means one worker per processor (at most kMaxWorkers); otherwise 1 to
    // kMaxWorkers. Answers Z_OK, Z_VERSION_ERROR, Z_STREAM_ERROR, Z_MEM_ERROR, or Z_ERRNO when the
    // platform refuses an event or a thread; on failure the engine is left ended.
    int Init(int level, int method, int windowBits, int memLevel, int strategy, const char* version,
             int streamSize, int threadCount);
    int Deflate(int flush) override;
    // Always Z_OK.
    int End() override;

    // zlib's deflateReset, deflateParams and deflateSetDictionary for the whole stream.
    int Reset() override;
    int Params(int level, int strategy) override;
    int SetDictionary(const Bytef* dictionary, uInt length) override;
    // Refused (Z_STREAM_ERROR): bits inserted ahead of the data would break the byte alignment
    // every slice starts on.
    int Prime(int bits, int value) override;
    // An upper bound of the stream's output for sourceLength bytes of input given in one
    // finishing call on a fresh stream.
    uLong Bound(uLong sourceLength) const override;
    // Refused (null, Z_STREAM_ERROR): a copy would need threads of its own.
    std::unique_ptr<CDeflateEngine> Copy(z_streamp record, int* result) override;

    int WorkerCount() const { return static_cast<int>(workers_.size()); }

  private:
    enum class Stage {
        Fresh,  // nothing produced yet
        Open,   // header produced; the output so far ends on a joint
        Ended,  // final block and trailer produced (perhaps still waiting)
    };
    // The only place the stage changes. Entering Open queues the header, entering Ended the empty
    // final block (when no job wrote one) and the trailer; entering Fresh forgets the stream.
    void Enter(Stage next, bool finalBlockWritten = true);

    int DeflateAfterEnd(int flush);
    int RunBatch(bool finishingCall);
    int Join(std::size_t jobCount, bool finishingBatch);
    void Consumed(uInt length, uLong check);

    z_streamp const record_;
    std::vector<std::unique_ptr<CCompressionWorker>> workers_;
    bool initialised_ = false;

    layout::StreamFormat format_;
    int level_ = 6;
    int strategy_ = Z_DEFAULT_STRATEGY;
    bool hasDictionary_ = false;
    uLong dictionaryId_ = 0;
    Stage stage_ = Stage::Fresh;
    // The flush of the previous call, or kNoFlushYet on a fresh or reset stream (zlib's value).
    static constexpr int kNoFlushYet = -2;
    int lastFlush_ = kNoFlushYet;
    HostOutput output_;
};

}  // namespace velmor
