#include "worker/CompressionWorker.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/PlatformFaults.h"

namespace velmor {
#if defined(VELMOR_FAULT_INJECTION)
namespace {
// zlib's allocator for the workers' streams in test builds, which can be told to fail.
voidpf AllocateForZlib(voidpf, uInt items, uInt size) {
    return platform::faults::RefuseAllocation() ? Z_NULL : std::calloc(items, size);
}
void FreeForZlib(voidpf, voidpf address) { std::free(address); }
}  // namespace
#endif

// Everything the worker's thread touches. The engine's thread writes the job fields, and the
// thread writes the results; SubmitJob's go signal and the thread's done signal order the two, so
// no field needs a lock.
struct CCompressionWorker::Lane {
    z_stream stream{};  // state null until deflateInit2_ succeeds, so deflateEnd is always safe
    platform::UniqueEvent goEvent;    // auto-reset: one signal releases one wait of the thread
    platform::UniqueEvent doneEvent;  // manual-reset: stays set until the next SubmitJob
    layout::Wrapper wrapper = layout::Wrapper::Zlib;

    // Written by the engine's thread before goEvent is signalled.
    bool stopRequested = false;
    const Bytef* input = nullptr;
    uInt inputLength = 0;
    Bytef* outputStart = nullptr;
    uInt outputLength = 0;
    int flush = Z_FINISH;
    // Whether the stream has compressed since its last reset. Read and written by whichever thread
    // owns the stream at the time.
    bool needsReset = false;

    // Written by the worker's thread before doneEvent is signalled.
    int result = Z_ERRNO;
    uInt produced = 0;
    uInt consumed = 0;
    uLong check = 0;
    std::vector<Bytef> overflow;

    void ThreadLoop();
    void RunJob();
    bool JobComplete(int lastResult) const;
};

CCompressionWorker::CCompressionWorker() : lane_(std::make_shared<Lane>()) {}

CCompressionWorker::~CCompressionWorker() {
    End();
    // A thread that did not stop keeps its own reference to the lane; closing the handle lets it
    // finish on its own.
}

int CCompressionWorker::Init(int level, int method, int rawWindowBits, int memLevel, int strategy,
                             const char* version, int streamSize, layout::Wrapper wrapper) {
    End();
    initialised_ = true;
    Lane& lane = *lane_;
    lane.stream.zalloc = Z_NULL;
    lane.stream.zfree = Z_NULL;
    lane.stream.opaque = Z_NULL;
#if defined(VELMOR_FAULT_INJECTION)
    lane.stream.zalloc = &AllocateForZlib;
    lane.stream.zfree = &FreeForZlib;
#endif
    lane.wrapper = wrapper;
    const int result = deflateInit2_(&lane.stream, level, method, rawWindowBits, memLevel, strategy,
                                     version, streamSize);
    if (result != Z_OK) return result;
    lane.needsReset = false;
    lane.goEvent.reset(platform::CreateEvent(platform::EventReset::Automatic));
    if (!lane.goEvent) return Z_ERRNO;
    lane.doneEvent.reset(platform::CreateEvent(platform::EventReset::Manual));
    if (!lane.doneEvent) return Z_ERRNO;
    auto* threadReference = new (std::nothrow) std::shared_ptr<Lane>(lane_);
    if (threadReference == nullptr) return Z_ERRNO;
    thread_.reset(platform::CreateThread(&CCompressionWorker::ThreadEntry, threadReference));
    if (!thread_) {
        delete threadReference;
        return Z_ERRNO;
    }
    return Z_OK;
}

unsigned CCompressionWorker::ThreadEntry(void* parameter) {
    auto* reference = static_cast<std::shared_ptr<Lane>*>(parameter);
    std::shared_ptr<Lane> lane = std::move(*reference);
    delete reference;
    lane->ThreadLoop();
    return 0;
}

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
    platform::faults::OnThreadStopping();
    result = Z_ERRNO;
}

bool CCompressionWorker::Lane::JobComplete(int lastResult) const {
    if (flush == Z_FINISH) return lastResult == Z_STREAM_END;
    // zlib has completed a flush when it returns with output space to spare.
    return stream.avail_in == 0 && stream.avail_out != 0;
}

void CCompressionWorker::Lane::RunJob() {
    if (needsReset) deflateReset(&stream);
    needsReset = true;
    overflow.clear();
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputLength;
    stream.next_out = outputStart;
    stream.avail_out = outputLength;
    int last = Z_OK;
    if (outputLength != 0) last = deflate(&stream, flush);
    produced = outputLength - stream.avail_out;
    // What the share could not hold is compressed on into the overflow buffer, so the job never
    // leaves input behind or output pending inside zlib.
    try {
        while (last >= Z_OK && !JobComplete(last)) {
            const std::size_t used = overflow.size();
            const auto step = static_cast<std::size_t>(
                std::max<std::uint64_t>(layout::SliceBound(stream.avail_in), 4096));
            overflow.resize(used + step);
            stream.next_out = overflow.data() + used;
            stream.avail_out = static_cast<uInt>(step);
            last = deflate(&stream, flush);
            overflow.resize(used + step - stream.avail_out);
        }
    } catch (const std::bad_alloc&) {
        last = Z_MEM_ERROR;
    }
    consumed = inputLength - stream.avail_in;
    check = layout::SliceCheck(wrapper, input, consumed);
    result = last;
}

void CCompressionWorker::SetJob(const Bytef* input, uInt inputLength, Bytef* output,
                                uInt outputLength, int flush) {
    Lane& lane = *lane_;
    lane.result = Z_ERRNO;
    lane.input = input;
    lane.inputLength = inputLength;
    lane.outputStart = output;
    lane.outputLength = outputLength;
    lane.flush = flush;
}

void CCompressionWorker::SubmitJob(const Bytef* input, uInt inputLength, Bytef* output,
                                   uInt outputLength, int flush) {
    platform::ResetEvent(lane_->doneEvent.get());
    SetJob(input, inputLength, output, outputLength, flush);
    platform::SetEvent(lane_->goEvent.get());
}

void CCompressionWorker::RunJobHere(const Bytef* input, uInt inputLength, Bytef* output,
                                    uInt outputLength, int flush) {
    SetJob(input, inputLength, output, outputLength, flush);
    lane_->RunJob();
}

platform::Event* CCompressionWorker::DoneEvent() const { return lane_->doneEvent.get(); }
int CCompressionWorker::Result() const { return lane_->result; }
Bytef* CCompressionWorker::OutputStart() const { return lane_->outputStart; }
uInt CCompressionWorker::BytesProduced() const { return initialised_ ? lane_->produced : 0; }
const std::vector<Bytef>& CCompressionWorker::Overflow() const { return lane_->overflow; }
uInt CCompressionWorker::Consumed() const { return lane_->consumed; }
uLong CCompressionWorker::Check() const { return lane_->check; }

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
    return deflateParams(&lane_->stream, level, strategy);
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
    if (thread_) {
        lane.stopRequested = true;
        platform::SetEvent(lane.goEvent.get());
        if (platform::WaitForThread(thread_.get(), platform::faults::StopTimeout(kStopTimeoutMs)) !=
            platform::WaitResult::Signalled) {
            return Z_ERRNO;
        }
        thread_.reset();
    }
    lane.goEvent.reset();
    lane.doneEvent.reset();
    lane.stream = z_stream{};
    lane.overflow = std::vector<Bytef>();
    initialised_ = false;
    return result;
}

}  // namespace velmor
