#include "ParallelDeflateEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CompressionWorker.h"
#include "JobBatch.h"
#include "JobCutter.h"
#include "StreamRules.h"

namespace velmor {
namespace {
// The flushes after which the output so far must be decodable: they end on a joint.
bool EndsOnJoint(int flush) {
    return flush == Z_PARTIAL_FLUSH || flush == Z_SYNC_FLUSH || flush == Z_FULL_FLUSH;
}
}  // namespace

CParallelDeflateEngine::CParallelDeflateEngine(z_streamp record)
    : record_(record), output_(record) {}

CParallelDeflateEngine::~CParallelDeflateEngine() { End(); }

int CParallelDeflateEngine::Init(int level, int method, int windowBits, int memLevel, int strategy,
                                 const char* version, int streamSize, int threadCount) {
    End();
    if (!VersionMatches(version, streamSize)) return Z_VERSION_ERROR;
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
    } catch (const std::bad_alloc&) {
        End();
        return Z_MEM_ERROR;
    }
    for (std::size_t k = 0; k < workers_.size(); ++k) {
        // The first job always runs on the calling thread: the first worker has no thread.
        const int result = workers_[k]->Init(level, method, -format.windowBits, memLevel, strategy,
                                             version, streamSize, format.wrapper, k != 0);
        if (result != Z_OK) {
            End();
            return result;
        }
    }
    format_ = format;
    level_ = layout::EffectiveLevel(level);
    strategy_ = strategy;
    Enter(Stage::Fresh);
    return Z_OK;
}

int CParallelDeflateEngine::End() {
    if (!initialised_) return Z_OK;
    for (auto& worker : workers_) worker->End();
    // Destroying a worker ends it once more; one whose thread did not stop keeps what the thread
    // still touches alive until the thread ends.
    workers_.clear();
    output_.Discard();
    initialised_ = false;
    return Z_OK;
}

void CParallelDeflateEngine::Enter(Stage next, bool finalBlockWritten) {
    z_streamp strm = record_;
    switch (next) {
        case Stage::Fresh:
            output_.Discard();
            lastFlush_ = kNoFlushYet;
            hasDictionary_ = false;
            dictionaryId_ = 0;
            strm->total_in = 0;
            strm->total_out = 0;
            strm->msg = Z_NULL;
            strm->data_type = Z_UNKNOWN;
            strm->adler = layout::InitialCheck(format_.wrapper);
            break;
        case Stage::Open: {
            unsigned char header[layout::kMaxHeaderSize];
            output_.Queue(header, layout::WriteHeader(format_, level_, strategy_, hasDictionary_,
                                                      dictionaryId_, header));
            // The dictionary's id stood in the check value until now; the data's check starts.
            strm->adler = layout::InitialCheck(format_.wrapper);
            break;
        }
        case Stage::Ended: {
            if (!finalBlockWritten) {
                output_.Queue(layout::kEmptyFinalBlock, sizeof layout::kEmptyFinalBlock);
            }
            unsigned char trailer[layout::kMaxTrailerSize];
            output_.Queue(trailer, layout::WriteTrailer(format_.wrapper, strm->adler,
                                                        strm->total_in, trailer));
            break;
        }
    }
    stage_ = next;
}

int CParallelDeflateEngine::DeflateAfterEnd(int flush) {
    // As zlib: only Z_FINISH may follow the end, with output space and without input, to collect
    // what is left.
    if (flush != Z_FINISH) return Z_STREAM_ERROR;
    if (record_->avail_out == 0 || record_->avail_in != 0) return Z_BUF_ERROR;
    lastFlush_ = flush;
    output_.Deliver();
    return output_.Waiting() ? Z_OK : Z_STREAM_END;
}

int CParallelDeflateEngine::Deflate(int flush) {
    z_streamp strm = record_;
    if (!initialised_ || workers_.empty()) return Z_ERRNO;
    if (strm->next_out == Z_NULL || (strm->avail_in != 0 && strm->next_in == Z_NULL)) {
        return Z_STREAM_ERROR;
    }
    if (stage_ == Stage::Ended) return DeflateAfterEnd(flush);
    // No output space: no progress is possible, whatever input the call brings.
    if (strm->avail_out == 0) return Z_BUF_ERROR;
    const bool finishing = flush == Z_FINISH;
    const int previousFlush = lastFlush_;
    lastFlush_ = flush;

    const uInt inputAtStart = strm->avail_in;
    const uInt outputSpaceAtStart = strm->avail_out;
    try {
        output_.Deliver();
        if (stage_ == Stage::Fresh && inputAtStart == 0 && EndsOnJoint(flush)) {
            // A flush before any data still leaves a point a raw inflater can start from: the
            // header, then the empty stored block that zlib's flush writes.
            Enter(Stage::Open);
            output_.Queue(layout::kEmptyStoredBlock, sizeof layout::kEmptyStoredBlock);
            output_.Deliver();
        }
        while (!output_.Waiting() && strm->avail_in != 0 && strm->avail_out != 0) {
            const int result = RunBatch(finishing);
            if (result != Z_OK) return result;
        }
        if (finishing && strm->avail_in == 0 && stage_ != Stage::Ended) {
            // No job is left to write the final block (the call brought no input, or its last
            // batch was cut short): an empty one completes the stream.
            if (stage_ == Stage::Fresh) Enter(Stage::Open);
            Enter(Stage::Ended, false);
            output_.Deliver();
        }
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    if (stage_ == Stage::Ended) return output_.Waiting() ? Z_OK : Z_STREAM_END;
    if (inputAtStart == 0 && strm->avail_out == outputSpaceAtStart) {
        // Nothing was taken or written. Every call already ends on a joint, so a flush finds
        // nothing to add; as zlib, only a flush stronger than the previous call's counts as
        // done, and anything else answers that no progress was possible. Hosts loop on deflate
        // while it answers Z_OK.
        if (outputSpaceAtStart < layout::kBoundOfNoInput ||
            layout::FlushRank(flush) <= layout::FlushRank(previousFlush)) {
            return Z_BUF_ERROR;
        }
    }
    return Z_OK;
}

int CParallelDeflateEngine::RunBatch(bool finishingCall) {
    z_streamp strm = record_;
    if (stage_ == Stage::Fresh) {
        Enter(Stage::Open);
        output_.Deliver();
        if (output_.Waiting() || strm->avail_out == 0) return Z_OK;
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
        CutJobs(batchInput, strm->avail_out - trailerRoom, WorkerCount(), finishingBatch, cuts);
    // Job 0 runs on this thread, which would otherwise only wait, and is started last so that
    // every other job is already running beside it. A small batch runs here whole, since handing
    // its jobs over would cost more than compressing them one after another.
    const bool wholeBatchHere = batchInput <= kRunHereLimit;
    JobBatch batch;
    for (std::size_t k = jobCount; k-- > 0;) {
        const JobCut& cut = cuts[k];
        Job job;
        job.input = strm->next_in + cut.inputOffset;
        job.inputLength = cut.inputLength;
        job.output = strm->next_out + cut.outputOffset;
        job.outputLength = cut.outputLength;
        job.flush = cut.flush;
        if (k == 0 || wholeBatchHere) {
            workers_[k]->RunJobHere(job);
        } else {
            batch.Hand(*workers_[k], job);
        }
    }
    batch.WaitForAll();
    return Join(jobCount, finishingBatch);
}

int CParallelDeflateEngine::Join(std::size_t jobCount, bool finishingBatch) {
    Bytef* const joinStart = output_.Free();
    Bytef* joined = joinStart;  // end of the bytes joined in place
    bool queueing = false;      // once a job overflowed, everything after it is queued behind it
    int failure = Z_OK;
    for (std::size_t k = 0; k < jobCount; ++k) {
        const JobResult& job = workers_[k]->Result();
        const int expected = finishingBatch && k + 1 == jobCount ? Z_STREAM_END : Z_OK;
        if (job.result != expected) {
            // The job and the later ones are not accounted: their input is still the host's.
            failure = job.result < Z_OK ? job.result : Z_STREAM_ERROR;
            break;
        }
        if (queueing || !job.overflow.empty()) {
            try {
                output_.Reserve((queueing ? job.produced : 0) + job.overflow.size());
            } catch (const std::bad_alloc&) {
                failure = Z_MEM_ERROR;
                break;
            }
        }
        if (queueing) {
            output_.Queue(job.outputStart, job.produced);
        } else {
            if (job.outputStart != joined) std::memmove(joined, job.outputStart, job.produced);
            joined += job.produced;
        }
        if (!job.overflow.empty()) {
            output_.Queue(job.overflow.data(), job.overflow.size());
            queueing = true;
        }
        Consumed(job.consumed, job.check);
    }
    output_.Wrote(static_cast<uInt>(joined - joinStart));
    if (failure != Z_OK) return failure;
    if (finishingBatch) Enter(Stage::Ended);
    output_.Deliver();
    return Z_OK;
}

void CParallelDeflateEngine::Consumed(uInt length, uLong check) {
    z_streamp strm = record_;
    strm->adler = layout::CombineChecks(format_.wrapper, strm->adler, check, length);
    strm->next_in += length;
    strm->avail_in -= length;
    strm->total_in += length;
}

int CParallelDeflateEngine::Reset() {
    if (!initialised_) return Z_STREAM_ERROR;
    for (auto& worker : workers_) worker->ForgetHistory();
    Enter(Stage::Fresh);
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

int CParallelDeflateEngine::SetDictionary(const Bytef* dictionary, uInt length) {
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
        record_->adler = dictionaryId_;
    }
    return Z_OK;
}

int CParallelDeflateEngine::Prime(int, int) { return Z_STREAM_ERROR; }

std::unique_ptr<CDeflateEngine> CParallelDeflateEngine::Copy(z_streamp, int* result) {
    *result = Z_STREAM_ERROR;
    return nullptr;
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
    return ClampBound(bound);
}

}  // namespace velmor
