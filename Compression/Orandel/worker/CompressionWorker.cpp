#include "CompressionWorker.h"

#include <algorithm>
#include <new>

#include "FaultInjection.h"

namespace velmor {

// Everything the worker's thread touches. The engine's thread writes the job, and the thread
// writes the result; SubmitJob's go signal and the thread's done signal order the two, so no field
// needs a lock.
struct CCompressionWorker::Lane {
    z_stream stream{};  // state null until deflateInit2_ succeeds, so deflateEnd is always safe
    platform::UniqueEvent goEvent;    // auto-reset: one signal releases one wait of the thread
    platform::UniqueEvent doneEvent;  // manual-reset: stays set until the next SubmitJob
    layout::Wrapper wrapper = layout::Wrapper::Zlib;

    // Written by the engine's thread before goEvent is signalled.
    bool stopRequested = false;
    Job job;
    // Whether the stream has compressed since its last reset, and whether the current job's output
    // has gone beyond its share. Read and written by whichever thread owns the stream at the time.
    bool needsReset = false;
    bool spilled = false;

    // The stream's parameters, kept by whichever thread owns the stream.
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;

    // Written by the thread that runs the job, before doneEvent is signalled.
    JobResult result;

    void ThreadLoop();
    void RunJob();
    int Compress(int flush, int last);
    int EndOnByteBoundary(int last);
};

CCompressionWorker::CCompressionWorker() : lane_(std::make_shared<Lane>()) {}

CCompressionWorker::~CCompressionWorker() {
    End();
    // A thread that did not stop keeps its own reference to the lane; closing the handle lets it
    // finish on its own.
}

int CCompressionWorker::Init(int level, int method, int rawWindowBits, int memLevel, int strategy,
                             const char* version, int streamSize, layout::Wrapper wrapper,
                             bool withThread) {
    End();
    initialised_ = true;
    Lane& lane = *lane_;
    lane.stream.zalloc = Z_NULL;
    lane.stream.zfree = Z_NULL;
    lane.stream.opaque = Z_NULL;
    faults::UseRefusingAllocator(lane.stream);
    lane.wrapper = wrapper;
    const int result = deflateInit2_(&lane.stream, level, method, rawWindowBits, memLevel, strategy,
                                     version, streamSize);
    if (result != Z_OK) return result;
    lane.needsReset = false;
    lane.level = level;
    lane.strategy = strategy;
    if (!withThread) return Z_OK;
    lane.goEvent.reset(platform::CreateEvent(platform::EventReset::Automatic));
    if (!lane.goEvent) return Z_ERRNO;
    lane.doneEvent.reset(platform::CreateEvent(platform::EventReset::Manual));
    if (!lane.doneEvent) return Z_ERRNO;
    if (!thread_.Start(lane_, &CCompressionWorker::ThreadBody)) return Z_ERRNO;
    return Z_OK;
}

void CCompressionWorker::ThreadBody(void* lane) { static_cast<Lane*>(lane)->ThreadLoop(); }

void CCompressionWorker::Lane::ThreadLoop() {
    for (;;) {
        if (platform::WaitForEvent(goEvent.get(), platform::kInfinite) !=
            platform::WaitResult::Signalled) {
            break;
        }
        if (stopRequested) break;
        RunJob();
        platform::SetEvent(doneEvent.get());
    }
    result.result = Z_ERRNO;
}

// Runs deflate with `flush` until the slice is consumed and the flush complete, writing first into
// the output share and then into the overflow buffer. `last` is the previous call's result.
int CCompressionWorker::Lane::Compress(int flush, int last) {
    // zlib has completed a flush when it returns with output space to spare.
    auto complete = [&](int code) {
        if (flush == Z_FINISH) return code == Z_STREAM_END;
        return stream.avail_in == 0 && stream.avail_out != 0;
    };
    // A job that continues the previous one on the same stream may bring nothing to add to a
    // flush that already ended the data: zlib answers Z_BUF_ERROR, and the job is complete.
    auto nothingToAdd = [&](int code) {
        return code == Z_BUF_ERROR && stream.avail_in == 0 && flush != Z_FINISH;
    };
    if (!spilled && stream.avail_out != 0) {
        last = deflate(&stream, flush);
        if (nothingToAdd(last)) return Z_OK;
        if (last < Z_OK || complete(last)) return last;
    }
    // The share is full (or empty): the rest goes on into the overflow buffer.
    spilled = true;
    try {
        do {
            const std::size_t used = result.overflow.size();
            const auto step = static_cast<std::size_t>(
                std::max<std::uint64_t>(layout::SliceBound(stream.avail_in), 4096));
            result.overflow.resize(used + step);
            stream.next_out = result.overflow.data() + used;
            stream.avail_out = static_cast<uInt>(step);
            last = deflate(&stream, flush);
            result.overflow.resize(used + step - stream.avail_out);
            if (nothingToAdd(last)) last = Z_OK;
        } while (last >= Z_OK && !complete(last));
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    return last;
}

int CCompressionWorker::Lane::EndOnByteBoundary(int last) {
    last = Compress(Z_BLOCK, last);
    if (last < Z_OK) return last;
    int bits = 0;
    deflatePending(&stream, Z_NULL, &bits);
    // An empty fixed-code block is 10 bits: from an even bit count it reaches the boundary in at
    // most three blocks (4 bytes). From an odd count only a stored block's padding can.
    if (bits % 2 != 0) return Compress(Z_SYNC_FLUSH, last);
    constexpr int kEmptyFixedBlock = 2;  // BFINAL 0, BTYPE 01, end-of-block code 0000000
    if (bits % 8 == 0) return last;
    while (bits % 8 != 0) {
        if (deflatePrime(&stream, 10, kEmptyFixedBlock) != Z_OK)
            return Compress(Z_SYNC_FLUSH, last);
        bits += 10;
    }
    // The primed bits sit in zlib's pending buffer; a further Z_BLOCK call only delivers them.
    return Compress(Z_BLOCK, last);
}

void CCompressionWorker::Lane::RunJob() {
    // A job that continues the previous one keeps the stream's history and its match state.
    if (needsReset && !job.continuesPrevious) deflateReset(&stream);
    needsReset = true;
    result.overflow.clear();
    result.outputStart = job.output;
    spilled = false;
    stream.next_in = const_cast<Bytef*>(job.input);
    stream.avail_in = job.inputLength;
    stream.next_out = job.output;
    stream.avail_out = job.outputLength;
    int last = Z_OK;
    const int wantedLevel = job.level != Job::kKeep ? job.level : level;
    const int wantedStrategy = job.strategy != Job::kKeep ? job.strategy : strategy;
    if (wantedLevel != level || wantedStrategy != strategy) {
        // Right after a reset deflate has taken no input, so deflateParams only records them.
        last = deflateParams(&stream, wantedLevel, wantedStrategy);
        level = wantedLevel;
        strategy = wantedStrategy;
    }
    if (last == Z_OK && job.dictionaryLength != 0 && !job.continuesPrevious) {
        last = deflateSetDictionary(&stream, job.dictionary, job.dictionaryLength);
    }
    if (last == Z_OK) {
        last = job.flush == kAlignedBlock ? EndOnByteBoundary(Z_OK) : Compress(job.flush, Z_OK);
    }
    // Bytes written into the share: all of it once the overflow took over.
    result.produced = spilled ? job.outputLength : static_cast<uInt>(stream.next_out - job.output);
    result.consumed = job.inputLength - stream.avail_in;
    result.check = job.checkSlice ? layout::SliceCheck(wrapper, job.input, result.consumed) : 0;
    result.result = last;
}

void CCompressionWorker::SubmitJob(const Job& job) {
    Lane& lane = *lane_;
    platform::ResetEvent(lane.doneEvent.get());
    lane.result.result = Z_ERRNO;
    lane.job = job;
    platform::SetEvent(lane.goEvent.get());
}

void CCompressionWorker::RunJobHere(const Job& job) {
    lane_->job = job;
    lane_->RunJob();
}

bool CCompressionWorker::HasLiveThread() const { return thread_.InThisProcess(); }

platform::Event* CCompressionWorker::DoneEvent() const { return lane_->doneEvent.get(); }
const JobResult& CCompressionWorker::Result() const { return lane_->result; }

void CCompressionWorker::ForgetHistory() {
    // Unconditionally: a preset dictionary is history too, though no job has run yet.
    deflateReset(&lane_->stream);
    lane_->needsReset = false;
}

void CCompressionWorker::ForgetLastJob() {
    if (lane_->needsReset) ForgetHistory();
}

int CCompressionWorker::SetParams(int level, int strategy) {
    // On a stream without pending input deflateParams only records the values; it never
    // compresses. A preset dictionary stays for the next job.
    ForgetLastJob();
    const int result = deflateParams(&lane_->stream, level, strategy);
    if (result == Z_OK) {
        lane_->level = level;
        lane_->strategy = strategy;
    }
    return result;
}

int CCompressionWorker::SetDictionary(const Bytef* dictionary, uInt length) {
    ForgetLastJob();
    return deflateSetDictionary(&lane_->stream, dictionary, length);
}

int CCompressionWorker::End() {
    if (!initialised_) return Z_OK;
    Lane& lane = *lane_;
    // No job runs while End is called, so the stream can be ended before the thread stops.
    const int result = deflateEnd(&lane.stream);
    if (thread_.Started() && !thread_.InThisProcess()) {
        // A forked child: the thread is the parent's. Its handle and events may hold locks taken
        // by that thread at the fork, so they are let go unreleased; the lane stays with them.
        thread_.Abandon();
        static_cast<void>(lane.goEvent.release());
        static_cast<void>(lane.doneEvent.release());
        lane_ = std::make_shared<Lane>();
        initialised_ = false;
        return result;
    }
    if (thread_.Started()) {
        lane.stopRequested = true;
        platform::SetEvent(lane.goEvent.get());
        if (!thread_.Join()) {
            // Let go: the thread keeps its lane alive; this worker starts afresh.
            lane_ = std::make_shared<Lane>();
            return Z_ERRNO;
        }
    }
    lane.goEvent.reset();
    lane.doneEvent.reset();
    lane.stream = z_stream{};
    lane.result = JobResult{};
    initialised_ = false;
    return result;
}

}  // namespace velmor
