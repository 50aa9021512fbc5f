#include "engine/ParallelDeflateEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/JobCutter.h"
#include "worker/CompressionWorker.h"

namespace velmor {
namespace {
const char kEngineIdentity = 0;

// zlib's order of flush strength, in which Z_BLOCK ranks between Z_NO_FLUSH and Z_PARTIAL_FLUSH.
int FlushRank(int flush) { return flush * 2 - (flush > Z_FINISH ? 9 : 0); }
}  // namespace

CParallelDeflateEngine::CParallelDeflateEngine() : identity_(&kEngineIdentity) {}

CParallelDeflateEngine::~CParallelDeflateEngine() { End(); }

bool CParallelDeflateEngine::IsEngine(const void* state) {
    return state != nullptr && *static_cast<const void* const*>(state) == &kEngineIdentity;
}

int CParallelDeflateEngine::Init(z_streamp strm, int level, int method, int windowBits,
                                 int memLevel, int strategy, const char* version, int streamSize,
                                 int threadCount) {
    End();
    if (version == nullptr || version[0] != ZLIB_VERSION[0] ||
        streamSize != static_cast<int>(sizeof(z_stream))) {
        return Z_VERSION_ERROR;
    }
    if (threadCount == -1) threadCount = std::min(platform::ProcessorCount(), kMaxWorkers);
    layout::StreamFormat format;
    if (threadCount < 1 || threadCount > kMaxWorkers ||
        !layout::ParseWindowBits(windowBits, &format)) {
        return Z_STREAM_ERROR;
    }
    initialised_ = true;
    try {
        workers_.reserve(static_cast<std::size_t>(threadCount));
        for (int i = 0; i < threadCount; ++i)
            workers_.push_back(std::make_unique<CCompressionWorker>());
        doneEvents_.assign(workers_.size(), nullptr);
    } catch (const std::bad_alloc&) {
        End();
        return Z_MEM_ERROR;
    }
    workerCount_ = threadCount;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        const int result = workers_[i]->Init(level, method, -format.windowBits, memLevel, strategy,
                                             version, streamSize, format.wrapper);
        if (result != Z_OK) {
            End();
            return result;
        }
        doneEvents_[i] = workers_[i]->DoneEvent();
    }
    format_ = format;
    level_ = layout::EffectiveLevel(level);
    strategy_ = strategy;
    hasDictionary_ = false;
    dictionaryId_ = 0;
    stage_ = Stage::Fresh;
    lastFlush_ = kNoFlushYet;
    strm->total_in = 0;
    strm->total_out = 0;
    strm->msg = Z_NULL;
    strm->adler = layout::InitialCheck(format_.wrapper);
    strm->data_type = Z_UNKNOWN;
    return Z_OK;
}

int CParallelDeflateEngine::End() {
    if (!initialised_) return Z_OK;
    for (auto& worker : workers_) worker->End();
    // Destroying a worker ends it once more; one whose thread did not stop keeps what the thread
    // still touches alive until the thread ends.
    workers_.clear();
    doneEvents_.clear();
    pending_.Clear();
    workerCount_ = 0;
    initialised_ = false;
    return Z_OK;
}

int CParallelDeflateEngine::Deflate(z_streamp strm, int flush) {
    if (!initialised_ || workers_.empty()) return Z_ERRNO;
    if (strm->next_out == Z_NULL || (strm->avail_in != 0 && strm->next_in == Z_NULL)) {
        return Z_STREAM_ERROR;
    }
    const bool finishing = flush == Z_FINISH;
    const int previousFlush = lastFlush_;
    lastFlush_ = flush;
    if (stage_ == Stage::Ended) {
        // As zlib: only Z_FINISH may follow the end, without input, to collect what is left.
        if (!finishing) return Z_STREAM_ERROR;
        if (strm->avail_in != 0 || (strm->avail_out == 0 && !pending_.Empty())) return Z_BUF_ERROR;
        pending_.DrainInto(strm);
        return pending_.Empty() ? Z_STREAM_END : Z_OK;
    }
    if (strm->avail_out == 0) return strm->avail_in != 0 ? Z_OK : Z_BUF_ERROR;

    const uInt inputAtStart = strm->avail_in;
    const uInt outputSpaceAtStart = strm->avail_out;
    try {
        pending_.DrainInto(strm);
        while (pending_.Empty() && strm->avail_in != 0 && strm->avail_out != 0) {
            const int result = RunBatch(strm, finishing);
            if (result != Z_OK) return result;
        }
        if (finishing && strm->avail_in == 0 && stage_ != Stage::Ended) {
            // No job is left to write the final block (the call brought no input, or its last
            // batch was cut short): an empty one completes the stream.
            if (stage_ == Stage::Fresh) QueueHeader(strm);
            pending_.Append(layout::kEmptyFinalBlock, sizeof layout::kEmptyFinalBlock);
            QueueTrailer(strm);
            stage_ = Stage::Ended;
            pending_.DrainInto(strm);
        }
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    if (stage_ == Stage::Ended) return pending_.Empty() ? Z_STREAM_END : Z_OK;
    if (inputAtStart == 0 && strm->avail_out == outputSpaceAtStart) {
        // Nothing was taken or written. Every call already ends on a joint, so a flush finds
        // nothing to add; as zlib, only a flush stronger than the previous call's counts as
        // done, and anything else answers that no progress was possible. Hosts loop on deflate
        // while it answers Z_OK.
        if (layout::IsShortCall(0, outputSpaceAtStart) || FlushRank(flush) <= FlushRank(previousFlush)) {
            return Z_BUF_ERROR;
        }
    }
    return Z_OK;
}

int CParallelDeflateEngine::RunBatch(z_streamp strm, bool finishingCall) {
    if (stage_ == Stage::Fresh) {
        QueueHeader(strm);
        stage_ = Stage::Open;
        pending_.DrainInto(strm);
        if (!pending_.Empty() || strm->avail_out == 0) return Z_OK;
    }
    const uInt availableIn = strm->avail_in;
    uInt batchInput = availableIn;
    if (layout::IsShortCall(availableIn, strm->avail_out)) {
        const std::uint64_t limit = std::uint64_t{kShortCallInputPerWorker} * workers_.size();
        batchInput = static_cast<uInt>(std::min<std::uint64_t>(availableIn, limit));
    }
    const bool finishingBatch = finishingCall && batchInput == availableIn;
    // Room for the trailer behind the final block keeps the fast path free of queueing.
    const uInt trailerRoom =
        finishingBatch
            ? std::min(strm->avail_out, static_cast<uInt>(layout::TrailerSize(format_.wrapper)))
            : 0;

    JobCut cuts[kMaxWorkers];
    const std::size_t jobCount =
        CutJobs(batchInput, strm->avail_out - trailerRoom, workerCount_, finishingBatch, cuts);
    // Job 0 runs on this thread, which would otherwise only wait; a small batch runs here whole,
    // since handing its jobs over would cost more than compressing them one after another.
    const bool wholeBatchHere = batchInput <= kRunHereLimit;
    for (std::size_t k = jobCount; k-- > 0;) {
        const JobCut& cut = cuts[k];
        const Bytef* input = strm->next_in + cut.inputOffset;
        Bytef* output = strm->next_out + cut.outputOffset;
        if (k == 0 || wholeBatchHere) {
            workers_[k]->RunJobHere(input, cut.inputLength, output, cut.outputLength, cut.flush);
        } else {
            workers_[k]->SubmitJob(input, cut.inputLength, output, cut.outputLength, cut.flush);
        }
    }
    if (!wholeBatchHere && jobCount > 1)
        platform::WaitForAllEvents(doneEvents_.data() + 1, jobCount - 1);
    return Join(strm, jobCount, finishingBatch);
}

int CParallelDeflateEngine::Join(z_streamp strm, std::size_t jobCount, bool finishingBatch) {
    Bytef* const joinStart = strm->next_out;
    Bytef* joined = joinStart;  // end of the bytes joined in place
    bool queueing = false;      // once a job overflowed, everything after it is queued behind it
    int failure = Z_OK;
    for (std::size_t k = 0; k < jobCount; ++k) {
        const CCompressionWorker& worker = *workers_[k];
        const int expected = finishingBatch && k + 1 == jobCount ? Z_STREAM_END : Z_OK;
        if (worker.Result() != expected) {
            // The job and the later ones are not accounted: their input is still the host's.
            failure = worker.Result() < Z_OK ? worker.Result() : Z_STREAM_ERROR;
            break;
        }
        const uInt produced = worker.BytesProduced();
        const std::vector<Bytef>& overflow = worker.Overflow();
        if (queueing || !overflow.empty()) {
            try {
                pending_.Reserve((queueing ? produced : 0) + overflow.size());
            } catch (const std::bad_alloc&) {
                failure = Z_MEM_ERROR;
                break;
            }
        }
        if (queueing) {
            pending_.Append(worker.OutputStart(), produced);
        } else {
            if (worker.OutputStart() != joined)
                std::memmove(joined, worker.OutputStart(), produced);
            joined += produced;
        }
        if (!overflow.empty()) {
            pending_.Append(overflow.data(), overflow.size());
            queueing = true;
        }
        const uInt consumed = worker.Consumed();
        strm->adler = layout::CombineChecks(format_.wrapper, strm->adler, worker.Check(), consumed);
        strm->next_in += consumed;
        strm->avail_in -= consumed;
        strm->total_in += consumed;
    }
    const auto written = static_cast<uInt>(joined - joinStart);
    strm->next_out += written;
    strm->avail_out -= written;
    strm->total_out += written;
    if (failure != Z_OK) return failure;
    if (finishingBatch) {
        QueueTrailer(strm);
        stage_ = Stage::Ended;
    }
    pending_.DrainInto(strm);
    return Z_OK;
}

void CParallelDeflateEngine::QueueHeader(z_streamp strm) {
    unsigned char header[layout::kMaxHeaderSize];
    const std::size_t length =
        layout::WriteHeader(format_, level_, strategy_, hasDictionary_, dictionaryId_, header);
    pending_.Append(header, length);
    strm->adler = layout::InitialCheck(format_.wrapper);
}

void CParallelDeflateEngine::QueueTrailer(z_streamp strm) {
    unsigned char trailer[layout::kMaxTrailerSize];
    const std::size_t length =
        layout::WriteTrailer(format_.wrapper, strm->adler, strm->total_in, trailer);
    pending_.Append(trailer, length);
}

void CParallelDeflateEngine::ForgetAllHistory() {
    for (auto& worker : workers_) worker->ForgetHistory();
}

int CParallelDeflateEngine::Reset(z_streamp strm) {
    if (!initialised_) return Z_STREAM_ERROR;
    ForgetAllHistory();
    pending_.Clear();
    stage_ = Stage::Fresh;
    lastFlush_ = kNoFlushYet;
    hasDictionary_ = false;
    dictionaryId_ = 0;
    strm->total_in = 0;
    strm->total_out = 0;
    strm->msg = Z_NULL;
    strm->data_type = Z_UNKNOWN;
    strm->adler = layout::InitialCheck(format_.wrapper);
    return Z_OK;
}

int CParallelDeflateEngine::Params(int level, int strategy) {
    if (!initialised_) return Z_STREAM_ERROR;
    level = layout::EffectiveLevel(level);
    if (level < 0 || level > 9 || strategy < 0 || strategy > Z_FIXED) return Z_STREAM_ERROR;
    for (auto& worker : workers_) {
        const int result = worker->SetParams(level, strategy);
        if (result != Z_OK) return result;
    }
    level_ = level;
    strategy_ = strategy;
    return Z_OK;
}

int CParallelDeflateEngine::SetDictionary(z_streamp strm, const Bytef* dictionary, uInt length) {
    // Only the first slice can use a dictionary, and a gzip member cannot name one.
    if (!initialised_ || dictionary == Z_NULL || stage_ != Stage::Fresh ||
        format_.wrapper == layout::Wrapper::Gzip) {
        return Z_STREAM_ERROR;
    }
    const int result = workers_.front()->SetDictionary(dictionary, length);
    if (result != Z_OK) return result;
    if (format_.wrapper == layout::Wrapper::Zlib && length != 0) {
        dictionaryId_ =
            adler32(hasDictionary_ ? dictionaryId_ : adler32(0, Z_NULL, 0), dictionary, length);
        hasDictionary_ = true;
        strm->adler = dictionaryId_;
    }
    return Z_OK;
}

uLong CParallelDeflateEngine::Bound(uLong sourceLength) const {
    const std::uint64_t n = workers_.empty() ? 1 : workers_.size();
    const std::uint64_t length = sourceLength;
    std::uint64_t bound = layout::HeaderSize(format_.wrapper, hasDictionary_) +
                          layout::TrailerSize(format_.wrapper) + sizeof layout::kEmptyFinalBlock;
    if (length < n) {
        bound += length * layout::SliceBound(1);
    } else {
        const std::uint64_t slice = length / n;
        const std::uint64_t longer = length % n;
        bound += longer * layout::SliceBound(slice + 1) + (n - longer) * layout::SliceBound(slice);
    }
    const auto largest = static_cast<std::uint64_t>(static_cast<uLong>(~uLong{0}));
    return static_cast<uLong>(std::min(bound, largest));
}

}  // namespace velmor
