/*
 * Implements the block compressors. StoreBlock writes stored blocks and needs no memory. The core
 * compressors pass the job to the library's deflate cores. CZlibBlockCompressor runs a raw zlib
 * stream on the calling thread. CBlockCompressors picks a compressor per job by
 * CCoreBlockCompressor::Serves; Prepare must succeed before For, since it creates and sizes the
 * compressor that For returns.
 */
#include "BlockCompressor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velmor {

// The 16 extra bytes hold the 5-byte headers of the empty blocks that a sync or final ending adds.
std::size_t OutputBound(std::size_t inputLength) {
    // A slice's bound, and room for the empty blocks of an aligned or sync ending; or the core's.
    return std::max(static_cast<std::size_t>(layout::SliceBound(inputLength)) + 16,
                    core::CDeflateCore::Bound(inputLength));
}

BlockOutcome StoreBlock(const BlockJob& job) {
    Bytef* out = job.output;
    std::size_t left = job.inputLength;
    const Bytef* in = job.input;
    // Each header byte below is BFINAL in bit 0 with BTYPE 00, then LEN in little-endian order and
    // its complement NLEN.
    const bool final = job.ending == BlockEnding::Final;
    // Blocks start on a byte boundary here: BFINAL and BTYPE 00 fill the first byte's low bits.
    auto stored = [&out](const Bytef* data, std::size_t length, bool last) {
        *out++ = last ? 1 : 0;
        *out++ = static_cast<Bytef>(length & 0xFF);
        *out++ = static_cast<Bytef>(length >> 8);
        *out++ = static_cast<Bytef>(~length & 0xFF);
        *out++ = static_cast<Bytef>((~length >> 8) & 0xFF);
        // An empty block copies nothing, so its null data is never read.
        if (length != 0) std::memcpy(out, data, length);
        out += length;
    };
    constexpr std::size_t kMostStored = 65535;
    // A stored block holds at most 65535 bytes. For example, 140000 bytes become blocks of 65535,
    // 65535 and 8930, with 15 header bytes in all.
    while (left > kMostStored) {
        stored(in, kMostStored, false);
        in += kMostStored;
        left -= kMostStored;
    }
    // An empty non-final job writes nothing here, but an empty final job still writes one empty
    // final block so the stream ends.
    if (left != 0 || final) stored(in, left, final);
    // A sync ending is an empty stored block after the data; an aligned one is there already.
    if (job.ending == BlockEnding::Sync) stored(nullptr, 0, false);
    BlockOutcome outcome;
    outcome.result = Z_OK;
    // Counts both the headers and the data.
    outcome.produced = static_cast<std::size_t>(out - job.output);
    return outcome;
}

bool CCoreBlockCompressor::Serves(const BlockParameters& p) {
    return p.fastCore && core::CDeflateCore::Serves(p.level, p.strategy, p.windowBits);
}

namespace {
// Aligned, and any value not listed, maps to the core's Aligned ending.
core::BlockEnding CoreEnding(BlockEnding ending) {
    switch (ending) {
        case BlockEnding::Sync:
            return core::BlockEnding::Sync;
        case BlockEnding::Final:
            return core::BlockEnding::Final;
        case BlockEnding::Aligned:
            break;
    }
    return core::BlockEnding::Aligned;
}
}  // namespace

BlockOutcome CCoreBlockCompressor::Compress(const BlockJob& job) {
    BlockOutcome outcome;
    // Failing to reserve memory is reported as Z_MEM_ERROR with nothing produced.
    if (!core_.Reserve(job.inputLength)) {
        outcome.result = Z_MEM_ERROR;
        return outcome;
    }
    // The history lies right before the block, in the same buffer.
    const Bytef* window = job.input - job.historyLength;
    outcome.produced = core_.Compress(
        window, job.historyLength, job.inputLength, job.parameters.level, job.parameters.strategy,
        job.parameters.windowBits, CoreEnding(job.ending), job.output);
    outcome.result = Z_OK;
    return outcome;
}

bool CContinuingBlockCompressor::Serves(const BlockParameters& p, std::size_t length) {
    return CCoreBlockCompressor::Serves(p) && length <= core::CContinuingCore::kMaxBlockLength;
}

BlockOutcome CContinuingBlockCompressor::Compress(const BlockJob& job) {
    BlockOutcome outcome;
    if (!core_.Reserve()) {
        outcome.result = Z_MEM_ERROR;
        return outcome;
    }
    const BlockParameters& p = job.parameters;
    // Goes on from the previous block only when the job allows it and the core last ran with the
    // same level, strategy and window; otherwise it starts again from the history.
    if (job.continuesPrevious && core_.RunsWith(p.level, p.strategy, p.windowBits)) {
        outcome.produced =
            core_.Continue(job.input, job.inputLength, CoreEnding(job.ending), job.output);
    } else {
        // The history lies right before the block, in the same buffer.
        outcome.produced = core_.Start(job.input - job.historyLength, job.historyLength, job.input,
                                       job.inputLength, p.level, p.strategy, p.windowBits,
                                       CoreEnding(job.ending), job.output);
    }
    outcome.result = Z_OK;
    return outcome;
}

BlockOutcome CZlibBlockCompressor::Compress(const BlockJob& job) {
    BlockOutcome outcome;
    const BlockParameters& p = job.parameters;
    bool fresh = false;
    // Level and strategy do not force a new stream: they are passed with each job.
    if (!ready_ || p.windowBits != made_.windowBits || p.memLevel != made_.memLevel ||
        p.method != made_.method) {
        const int made = Make(p);
        // On failure ready_ stays false, so the next job tries to make the stream again.
        if (made != Z_OK) {
            outcome.result = made;
            return outcome;
        }
        fresh = true;
    }
    Job slice;
    slice.input = job.input;
    slice.inputLength = static_cast<uInt>(job.inputLength);
    slice.output = job.output;
    slice.outputLength = static_cast<uInt>(job.outputCapacity);
    // Aligned maps to the worker's aligned flush, Sync to Z_SYNC_FLUSH, and Final to Z_FINISH.
    switch (job.ending) {
        case BlockEnding::Aligned:
            slice.flush = CCompressionWorker::kAlignedBlock;
            break;
        case BlockEnding::Sync:
            slice.flush = Z_SYNC_FLUSH;
            break;
        case BlockEnding::Final:
            slice.flush = Z_FINISH;
            break;
    }
    slice.dictionary = job.history;
    slice.dictionaryLength = static_cast<uInt>(job.historyLength);
    slice.level = p.level;
    slice.strategy = p.strategy;
    slice.checkSlice = false;
    // Continues only when the stream was not just remade and every parameter, including level,
    // strategy and fastCore, matches the last job's; made_ then records this job's parameters for
    // the next comparison.
    slice.continuesPrevious = job.continuesPrevious && !fresh && made_ == p;
    made_ = p;
    stream_.RunJobHere(slice);
    const JobResult& result = stream_.Result();
    const int expected = job.ending == BlockEnding::Final ? Z_STREAM_END : Z_OK;
    // The bound leaves the output room to spare: nothing ever goes on into the overflow.
    outcome.result = result.result == expected && result.overflow.empty() ? Z_OK
                     : result.result < Z_OK                               ? result.result
                                                                          : Z_STREAM_ERROR;
    outcome.produced = result.produced;
    return outcome;
}

int CZlibBlockCompressor::Make(const BlockParameters& p) {
    ready_ = false;
    // The negative window size selects raw deflate, without a zlib header or trailer.
    const int made =
        stream_.Init(p.level, p.method, -p.windowBits, p.memLevel, p.strategy, ZLIB_VERSION,
                     static_cast<int>(sizeof(z_stream)), layout::Wrapper::Raw, false);
    if (made != Z_OK) return made;
    made_ = p;
    ready_ = true;
    return Z_OK;
}

CBlockCompressor& CBlockCompressors::For(const BlockJob& job) {
    // Uses the same test as Prepare, so it returns the compressor Prepare made.
    if (CCoreBlockCompressor::Serves(job.parameters)) return *core_;
    return *zlib_;
}

bool CBlockCompressors::Prepare(const BlockJob& job) {
    if (CCoreBlockCompressor::Serves(job.parameters)) {
        try {
            // A failed allocation surfaces as bad_alloc and is turned into false.
            if (!core_) core_ = std::make_unique<CCoreBlockCompressor>(allocator_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return core_->Reserve(job.inputLength);
    }
    // A thread makes its zlib compressor only once; Compress remakes the stream itself when the
    // parameters change.
    if (zlib_) return true;
    try {
        auto zlib = std::make_unique<CZlibBlockCompressor>();
        if (zlib->Make(job.parameters) != Z_OK) return false;
        zlib_ = std::move(zlib);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace velmor
