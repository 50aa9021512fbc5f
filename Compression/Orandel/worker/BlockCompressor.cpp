#include "BlockCompressor.h"

#include <new>

namespace velmor {

std::size_t OutputBound(std::size_t inputLength) {
    // A slice's bound, and room for the empty blocks of an aligned or sync ending.
    return static_cast<std::size_t>(layout::SliceBound(inputLength)) + 16;
}

BlockOutcome CZlibBlockCompressor::Compress(const BlockJob& job) {
    BlockOutcome outcome;
    const BlockParameters& p = job.parameters;
    bool fresh = false;
    if (!ready_ || p.windowBits != made_.windowBits || p.memLevel != made_.memLevel ||
        p.method != made_.method) {
        const int made = Make(p);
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
    const int made =
        stream_.Init(p.level, p.method, -p.windowBits, p.memLevel, p.strategy, ZLIB_VERSION,
                     static_cast<int>(sizeof(z_stream)), layout::Wrapper::Raw, false);
    if (made != Z_OK) return made;
    made_ = p;
    ready_ = true;
    return Z_OK;
}

CBlockCompressor& CBlockCompressors::For(const BlockJob& /*job*/) { return *zlib_; }

bool CBlockCompressors::Prepare(const BlockJob& job) {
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
