#include "ZlibModeEngine.h"

#include <algorithm>
#include <new>

#include "Platform.h"
#include "WorkerThread.h"

namespace velmor {
namespace {

// How a block that ends a host's flush ends its data.
BlockEnding EndingFor(int flush) {
    switch (flush) {
        case Z_FINISH:
            return BlockEnding::Final;
        case Z_BLOCK:
            return BlockEnding::Aligned;
        default:
            // Z_PARTIAL_FLUSH promises that everything so far can be decoded; the sync flush's
            // empty stored block promises that too, and keeps the blocks on byte boundaries.
            return BlockEnding::Sync;
    }
}

// Blocks this small are compressed on the calling thread: handing them over costs more.
constexpr std::size_t kRunHereBelow = 16 * 1024;

}  // namespace

CZlibModeEngine::CZlibModeEngine(z_streamp record)
    : record_(record), direct_(record), queue_(record) {}

CZlibModeEngine::~CZlibModeEngine() { End(); }

void CZlibModeEngine::Enter(Stage stage) {
    stage_ = stage;
    if (stage == Stage::Direct) {
        // A stream that starts (again): no flush has been asked for yet.
        lastFlush_ = kNoFlushYet;
        flushedSinceInput_ = true;
    }
    switch (stage) {
        case Stage::Direct:
        case Stage::DirectOnly:
            // Nothing of the block stage is needed any more: its memory goes.
            queue_.Clear();
            input_.Release();
            break;
        case Stage::Finished:
            // Only the last window of input stays, which deflateGetDictionary answers.
            queue_.Clear();
            input_.Retire();
            break;
        case Stage::Blocks:
            flushedSinceInput_ = true;
            break;
        case Stage::Finishing:
            break;
    }
}

int CZlibModeEngine::Init(const StreamParameters& parameters, const char* version, int streamSize,
                          int threadCount, bool fastCore) {
    layout::StreamFormat format;
    const bool parsed = layout::ParseWindowBits(parameters.windowBits, &format);
    StreamParameters direct = parameters;
    fastCore_ = fastCore && parsed &&
                core::CDeflateCore::Serves(layout::EffectiveLevel(parameters.level),
                                           parameters.strategy, format.windowBits);
    // A stream the core serves uses its direct stream for the header and a stream that ends
    // without data only: the smallest memory level keeps it small (the header does not show it).
    if (fastCore_) direct.memLevel = 1;
    const int result = direct_.Init(direct, version, streamSize);
    if (result != Z_OK) return result;
    if (parameters.memLevel < 1 || parameters.memLevel > MAX_MEM_LEVEL) {
        direct_.End();
        return Z_STREAM_ERROR;  // zlib's refusal of the memory level the host asked for
    }
    format_ = format;
    parameters_ = parameters;
    parameters_.level = layout::EffectiveLevel(parameters.level);
    threadCount_ = threadCount;
    hostAllocator_ = HostAllocator{record_->zalloc, record_->zfree, record_->opaque};
    initialised_ = true;
    Enter(Stage::Direct);
    return Z_OK;
}

int CZlibModeEngine::End() {
    if (!initialised_) return Z_OK;
    const Stage ended = stage_;
    Enter(Stage::Direct);
    const int directResult = direct_.End();
    initialised_ = false;
    // The direct stream's answer while it served the stream; a stream in blocks has begun, and has
    // finished once its final block was handed on.
    if (!InBlocksStage(ended)) return directResult;
    return ended == Stage::Blocks ? Z_DATA_ERROR : Z_OK;
}

int CZlibModeEngine::Answer(int result) {
    // zlib's deflate names these two failures in msg.
    if (result == Z_STREAM_ERROR || result == Z_BUF_ERROR) record_->msg = MessageFor(result);
    return result;
}

// ---- Direct ----

int CZlibModeEngine::DirectDeflate(int flush) {
    const int result = direct_.Deflate(flush);
    if (result != Z_STREAM_ERROR) {
        lastFlush_ = flush;
        if (flush == Z_FINISH) Enter(Stage::DirectOnly);
    }
    return result;
}

bool CZlibModeEngine::CoreServes() const {
    return fastCore_ &&
           core::CDeflateCore::Serves(parameters_.level, parameters_.strategy, format_.windowBits);
}

bool CZlibModeEngine::ShouldGrowIntoBlocks() {
    if (stage_ != Stage::Direct || parameters_.level == 0) return false;
    // Only data counts toward the size, not a preset dictionary, and only a call that brings some.
    if (record_->avail_in == 0 || record_->next_in == Z_NULL || record_->next_out == Z_NULL ||
        record_->avail_out == 0) {
        return false;
    }
    // The processor count is asked only here, by the streams that may use it.
    if (threadCount_ == kOnePerProcessor) {
        threadCount_ = std::min(platform::UsableProcessorCount(), kMaxWorkers);
    }
    // The core serves a stream from its first byte; zlib's core past kBlockSize. Either way the
    // stream grows into blocks whatever its worker count, so that its bytes do not depend on it:
    // with one worker every block is compressed on the calling thread.
    if (CoreServes()) return true;
    return std::uint64_t{direct_.DataTaken()} + record_->avail_in > kBlockSize;
}

core::Allocator CZlibModeEngine::CompressorAllocator() {
    core::Allocator allocator = core::DefaultAllocator();
    if (hostAllocator_.zalloc == Z_NULL) return allocator;
    allocator.opaque = &hostAllocator_;
    allocator.allocate = [](void* opaque, std::size_t size) -> void* {
        const auto* host = static_cast<const HostAllocator*>(opaque);
        if (size > ~uInt{0}) return nullptr;
        return host->zalloc(host->opaque, 1, static_cast<uInt>(size));
    };
    allocator.release = [](void* opaque, void* pointer) {
        const auto* host = static_cast<const HostAllocator*>(opaque);
        host->zfree(host->opaque, pointer);
    };
    return allocator;
}

BlockJob CZlibModeEngine::JobTemplate() const {
    BlockJob job;
    job.parameters.level = parameters_.level;
    job.parameters.strategy = parameters_.strategy;
    job.parameters.method = parameters_.method;
    job.parameters.windowBits = format_.windowBits;
    job.parameters.memLevel = parameters_.memLevel;
    job.parameters.fastCore = fastCore_;
    return job;
}

int CZlibModeEngine::GrowIntoBlocks() {
    // Everything the block stage needs to go on is taken first: refused, the stream stays zlib's.
    CBlockInput::Buffer buffer = CBlockInput::NewBuffer();
    if (!buffer || !queue_.Prepare(CompressorAllocator())) {
        queue_.Clear();
        Enter(Stage::DirectOnly);
        return Z_OK;
    }
    Bytef window[CBlockInput::kHistorySize];
    const uInt windowLength = direct_.Window(window);
    const int result = direct_.EndData();
    if (result != Z_OK) return result;
    input_.Start(std::move(buffer), window, windowLength);
    Enter(Stage::Blocks);
    return Z_OK;
}

// ---- Blocks ----

bool CZlibModeEngine::MakeRoom(std::size_t length) {
    while (!queue_.HasRoom(MaxBlocks(), length)) {
        // Room comes from delivering the oldest block (after what the direct stream still
        // holds), which needs output space.
        if (record_->avail_out == 0 || queue_.Empty()) return false;
        Deliver(true);
    }
    return true;
}

BlockJob CZlibModeEngine::JobFor(const Bytef* block, std::size_t length, std::size_t historyLength,
                                 BlockEnding ending) {
    if (record_->data_type == Z_UNKNOWN && length != 0) {
        record_->data_type = layout::DetectDataType(block, length);
    }
    BlockJob job = JobTemplate();
    job.history = block - historyLength;
    job.historyLength = historyLength;
    job.input = block;
    job.inputLength = length;
    job.ending = ending;
    return job;
}

bool CZlibModeEngine::ShouldPool(std::size_t length, BlockEnding ending) const {
    // A block goes to the pool where other blocks can be compressed beside it: a full one that more
    // input follows, or the end of a flush while earlier blocks are still in the queue. A stream
    // that never grows past one block starts no thread. A block the pool would refuse is
    // compressed here; where a block is compressed does not change its bytes.
    if (threadCount_ < 2 || length < kRunHereBelow ||
        (ending != BlockEnding::Aligned && queue_.Empty())) {
        return false;
    }
    CBlockPool* pool = CBlockPool::ForThisProcess();
    return pool != nullptr && pool->HasRoom();
}

void CZlibModeEngine::Dispatched(BlockEnding ending, std::size_t length, bool fullFlush) {
    if (fullFlush) queue_.BreakContinuation();
    flushedSinceInput_ = ending != BlockEnding::Aligned || length == 0;
}

bool CZlibModeEngine::Dispatch(BlockEnding ending, bool fullFlush) {
    const std::size_t length = input_.Gathered();
    if (!MakeRoom(length)) return false;
    const BlockJob job = JobFor(input_.Block(), length, input_.HistoryLength(), ending);
    const bool keepHistory = !fullFlush;
    // The block takes its gathering buffer along; the next block is gathered in a new one.
    const bool whole = input_.HoldsWholeBuffer();
    CBlockInput::Buffer window;
    if (ShouldPool(length, ending)) window = input_.HandOver(keepHistory);
    if (window) {
        queue_.AddToPool(job, std::move(window), threadCount_, whole);
    } else {
        // A small block, or no memory for a buffer of its own: compressed here, in place.
        queue_.AddCompressedHere(job, length < kRunHereBelow);
        input_.Continue(keepHistory);
    }
    Dispatched(ending, length, fullFlush);
    return true;
}

bool CZlibModeEngine::CanCompressFromHost() const {
    // The block's history must lie right before it: none, or host input this call compressed.
    return hostInputCall_ && record_->avail_out != 0 && input_.Empty() &&
           (input_.HistoryLength() == 0 ||
            static_cast<std::size_t>(record_->next_in - hostInputStart_) >= input_.HistoryLength());
}

bool CZlibModeEngine::DispatchFromHost(std::size_t length, BlockEnding ending, bool fullFlush) {
    if (!MakeRoom(length)) return false;
    const BlockJob job = JobFor(record_->next_in, length, input_.HistoryLength(), ending);
    // A pool block that reads the host's buffer is compressed, or given its own copy, before the
    // call returns (see HostInputCall).
    if (ShouldPool(length, ending)) {
        queue_.AddToPool(job, nullptr, threadCount_, false);
    } else {
        queue_.AddCompressedHere(job, length < kRunHereBelow);
    }
    input_.TakeCompressed(record_, length, format_.wrapper, !fullFlush);
    Dispatched(ending, length, fullFlush);
    return true;
}

void CZlibModeEngine::Deliver(bool wait) {
    direct_.DeliverEnd();
    if (direct_.EndPending()) return;
    queue_.Deliver(wait, format_.wrapper);
}

// Output that is ready goes to the host while a call still takes input, as zlib's would: a block
// compressed here leaves from the buffer it was compressed into, which serves the next block.
void CZlibModeEngine::DeliverAsTaken() {
    if (record_->avail_out != 0) Deliver(false);
}

bool CZlibModeEngine::MayRunAhead(bool aheadOfOutput) const {
    // Without output space a block is handed on only where no waiting is needed, and while little
    // output waits.
    return record_->avail_out != 0 ||
           (aheadOfOutput && queue_.Size() < MaxBlocks() &&
            queue_.WaitingBound() <= 2 * kBlockSize + CBlockQueue::OutputSize());
}

bool CZlibModeEngine::TakeInput(bool aheadOfOutput, int flush) {
    while (record_->avail_in != 0) {
        if (input_.Full()) {
            // A full block is handed on only now that input beyond it has come.
            if (!MayRunAhead(aheadOfOutput) || !Dispatch(BlockEnding::Aligned, false)) return false;
            DeliverAsTaken();
            continue;
        }
        if (CanCompressFromHost()) {
            // Whole blocks with input beyond them are compressed from the host's buffer, without
            // a copy; so is the rest when a flush ends it (BlockDeflate dispatches it).
            if (record_->avail_in > kBlockSize) {
                if (!DispatchFromHost(kBlockSize, BlockEnding::Aligned, false)) return false;
                DeliverAsTaken();
                continue;
            }
            if (flush != Z_NO_FLUSH) return true;
        }
        input_.Take(record_, format_.wrapper);
        flushedSinceInput_ = false;
    }
    return false;
}

int CZlibModeEngine::BlockDeflate(int flush) {
    z_streamp host = record_;
    const bool finished = stage_ != Stage::Blocks;
    if (host->next_out == Z_NULL || (host->avail_in != 0 && host->next_in == Z_NULL) ||
        (finished && flush != Z_FINISH)) {
        return Answer(Z_STREAM_ERROR);
    }
    if (host->avail_out == 0) return Answer(Z_BUF_ERROR);
    if (finished && host->avail_in != 0) return Answer(Z_BUF_ERROR);
    const int previousFlush = lastFlush_;
    lastFlush_ = flush;
    if (flush == Z_NO_FLUSH && !finished && host->avail_in != 0 &&
        host->avail_in < kBlockSize - input_.Gathered() && input_.Fits(host->avail_in) &&
        AllDelivered()) {
        // The common call of a host that writes in small pieces: its input joins the gathering
        // block and nothing else is due.
        input_.Take(host, format_.wrapper);
        flushedSinceInput_ = false;
        return Z_OK;
    }
    // Output that is ready goes first.
    const uLong outputBefore = host->total_out;
    Deliver(false);
    const bool delivered = host->total_out != outputBefore;
    if (host->avail_out == 0) {
        if (!finished) TakeInput(true);
        lastFlush_ = -1;
        return queue_.Failure() != Z_OK ? queue_.Failure() : Z_OK;
    }
    if (AsksNothingNew(flush, previousFlush, host->avail_in, delivered)) {
        // Nothing is ready and nothing new is asked for. Blocks still being compressed are
        // delivered by later calls; waiting for them here would stall a host that only drains.
        return Answer(Z_BUF_ERROR);
    }
    if (!finished) {
        if (TakeInput(true, flush)) {
            // The flush's block is the rest of the host's input, compressed where it is.
            if (DispatchFromHost(host->avail_in, EndingFor(flush), flush == Z_FULL_FLUSH)) {
                if (flush == Z_FINISH) Enter(Stage::Finishing);
                Deliver(true);
            } else {
                lastFlush_ = -1;  // the flush is still to come: the host calls again
            }
        } else if (host->avail_in == 0 && flush != Z_NO_FLUSH) {
            const bool marks =
                !input_.Empty() || !flushedSinceInput_ || flush == Z_FINISH ||
                (!delivered && layout::FlushRank(flush) > layout::FlushRank(previousFlush));
            if (!marks || Dispatch(EndingFor(flush), flush == Z_FULL_FLUSH)) {
                if (flush == Z_FINISH) Enter(Stage::Finishing);
                Deliver(true);
            } else {
                lastFlush_ = -1;  // the flush is still to come: the host calls again
            }
        }
    } else {
        // A finishing call: every block is waited for while the host has output space.
        Deliver(true);
    }
    // The host's buffer is its own again once the call returns; what the blocks read from it made
    // goes out now, as far as there is room.
    queue_.CompleteHostInput();
    Deliver(false);
    if (queue_.Failure() != Z_OK) return queue_.Failure();
    if (stage_ == Stage::Finishing && AllDelivered()) Enter(Stage::Finished);
    if (stage_ == Stage::Finished) return Z_STREAM_END;
    return Z_OK;
}

// Blocks are read from the host's input only within a deflate call: before it returns each is
// compressed or has a copy of its input, as the host may reuse its buffer then. Also on the way
// out of a failed call.
class CZlibModeEngine::HostInputCall {
  public:
    explicit HostInputCall(CZlibModeEngine& engine) : engine_(engine) {
        engine_.hostInputCall_ = true;
        engine_.hostInputStart_ = engine_.record_->next_in;
    }
    ~HostInputCall() {
        engine_.queue_.CompleteHostInput();
        engine_.queue_.ReleaseSpares();
        engine_.hostInputCall_ = false;
        engine_.hostInputStart_ = nullptr;
    }
    HostInputCall(const HostInputCall&) = delete;
    HostInputCall& operator=(const HostInputCall&) = delete;

  private:
    CZlibModeEngine& engine_;
};

int CZlibModeEngine::Deflate(int flush) {
    if (flush < Z_NO_FLUSH || flush > Z_BLOCK) return Z_STREAM_ERROR;
    try {
        if (stage_ == Stage::Direct && ShouldGrowIntoBlocks()) {
            const int result = GrowIntoBlocks();
            if (result != Z_OK) return result;
            if (InBlocks() && record_->avail_out == 0) {
                // The end of the direct data filled the host's buffer: progress, input left.
                lastFlush_ = -1;
                return Z_OK;
            }
        }
        if (!InBlocks()) return DirectDeflate(flush);
        const HostInputCall call(*this);
        return BlockDeflate(flush);
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
}

// ---- The rest of the deflate interface ----

int CZlibModeEngine::Reset() {
    Enter(Stage::Direct);
    // The parameters in force stay, as zlib's reset keeps them.
    return direct_.Reset(parameters_.level, parameters_.strategy);
}

int CZlibModeEngine::ResetKeep() {
    const bool direct = !InBlocks();
    Enter(Stage::Direct);
    return direct_.Reset(parameters_.level, parameters_.strategy, direct);
}

int CZlibModeEngine::Params(int level, int strategy) {
    level = layout::EffectiveLevel(level);
    if (level < 0 || level > 9 || strategy < 0 || strategy > Z_FIXED) return Z_STREAM_ERROR;
    if (!InBlocks()) {
        const int result = direct_.Params(level, strategy);
        if (result == Z_OK) {
            parameters_.level = level;
            parameters_.strategy = strategy;
        }
        return result;
    }
    if (level == parameters_.level && strategy == parameters_.strategy) return Z_OK;
    if (stage_ != Stage::Blocks) return Z_STREAM_ERROR;
    try {
        // As zlib: the input the record offers, and all taken so far, is compressed with the
        // parameters it was given under; without the output space to take it all, the old
        // parameters stay.
        TakeInput(false);
        if (record_->avail_in != 0) return Z_BUF_ERROR;
        if (!input_.Empty() && !Dispatch(BlockEnding::Aligned, false)) return Z_BUF_ERROR;
        Deliver(false);
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    parameters_.level = level;
    parameters_.strategy = strategy;
    queue_.BreakContinuation();
    return Z_OK;
}

int CZlibModeEngine::SetDictionary(const Bytef* dictionary, uInt length) {
    if (!InBlocks()) return direct_.SetDictionary(dictionary, length);
    // As zlib: only a raw stream takes a dictionary once it has begun, and only between input.
    if (dictionary == Z_NULL || format_.wrapper != layout::Wrapper::Raw ||
        (input_.Started() && !input_.Empty())) {
        return Z_STREAM_ERROR;
    }
    // zlib reads at most a window's worth of it, and counts that in total_in.
    const uInt windowSize = 1u << format_.windowBits;
    const uInt used = std::min(length, windowSize);
    if (input_.Started()) input_.AddHistory(dictionary + (length - used), used);
    queue_.BreakContinuation();
    record_->total_in += used;
    return Z_OK;
}

int CZlibModeEngine::Prime(int bits, int value) {
    return InBlocks() ? Z_STREAM_ERROR : direct_.Prime(bits, value);
}

int CZlibModeEngine::SetHeader(gz_headerp header) { return direct_.SetHeader(header); }

int CZlibModeEngine::Tune(int goodLength, int maxLazy, int niceLength, int maxChain) {
    return direct_.Tune(goodLength, maxLazy, niceLength, maxChain);
}

int CZlibModeEngine::Pending(unsigned* pending, int* bits) {
    if (!InBlocks()) return direct_.Pending(pending, bits);
    unsigned directPending = 0;
    direct_.Pending(&directPending, Z_NULL);
    if (pending != Z_NULL) *pending = directPending + static_cast<unsigned>(queue_.ReadyBytes());
    if (bits != Z_NULL) *bits = 0;  // blocks end on byte boundaries
    return Z_OK;
}

int CZlibModeEngine::GetDictionary(Bytef* dictionary, uInt* length) {
    if (!InBlocks()) return direct_.GetDictionary(dictionary, length);
    Bytef recent[CBlockInput::kHistorySize];
    const std::size_t windowSize = std::size_t{1} << format_.windowBits;
    std::size_t size = input_.Recent(recent);
    const std::size_t skip = size > windowSize ? size - windowSize : 0;
    size -= skip;
    if (dictionary != Z_NULL) std::copy(recent + skip, recent + skip + size, dictionary);
    if (length != Z_NULL) *length = static_cast<uInt>(size);
    return Z_OK;
}

uLong CZlibModeEngine::Bound(uLong sourceLength) const {
    const std::uint64_t wrapper = layout::kMaxHeaderSize + 4 + layout::kMaxTrailerSize;
    std::uint64_t bound;
    const auto total = std::uint64_t{record_->total_in} + sourceLength;
    const bool staysDirect = stage_ == Stage::DirectOnly ||
                             (!CoreServes() && (total <= kBlockSize || parameters_.level == 0));
    if (!InBlocks() && staysDirect) {
        // zlib's own bound, which zlib 1.2.13 makes too small for a few parameters (stored
        // blocks of a small window); stored blocks cost at most 5 bytes per 127 bytes.
        const std::uint64_t length = sourceLength;
        const std::uint64_t stored = length + length / 127 * 5 + 5 + 7;
        bound = std::max<std::uint64_t>(const_cast<CDirectStream&>(direct_).Bound(sourceLength),
                                        stored + wrapper);
    } else {
        // Every block may add what one slice adds, on top of zlib's bound for stored data; the
        // header, the byte boundary at the turn and the trailer come once.
        const std::uint64_t length = sourceLength + (input_.Started() ? input_.Gathered() : 0);
        const std::uint64_t blocks = length / kBlockSize + 2;
        bound = length + ((length + 7) >> 3) + ((length + 63) >> 6) + blocks * 24 + wrapper + 5 +
                queue_.WaitingBound();
    }
    return ClampBound(bound);
}

std::unique_ptr<CDeflateEngine> CZlibModeEngine::Copy(z_streamp record, int* result) {
    std::unique_ptr<CZlibModeEngine> copy(new (std::nothrow) CZlibModeEngine(record));
    if (!copy) {
        *result = Z_MEM_ERROR;
        return nullptr;
    }
    try {
        // Blocks in flight are finished first; their output waits in both streams.
        queue_.FinishAll();
        *result = direct_.CopyTo(copy->direct_);
        if (*result != Z_OK) return nullptr;
        copy->initialised_ = true;
        copy->parameters_ = parameters_;
        copy->format_ = format_;
        copy->threadCount_ = threadCount_;
        copy->fastCore_ = fastCore_;
        copy->hostAllocator_ = HostAllocator{record->zalloc, record->zfree, record->opaque};
        copy->lastFlush_ = lastFlush_;
        copy->flushedSinceInput_ = flushedSinceInput_;
        copy->stage_ = stage_;  // the copy starts in this stream's stage; no stage is entered
        if (InBlocks() && !input_.CopyTo(copy->input_)) *result = Z_MEM_ERROR;
        if (*result == Z_OK && InBlocks() &&
            (!copy->queue_.Prepare(copy->CompressorAllocator()) || !queue_.CopyTo(copy->queue_))) {
            *result = Z_MEM_ERROR;
        }
    } catch (const std::bad_alloc&) {
        *result = Z_MEM_ERROR;
    }
    if (*result != Z_OK) return nullptr;
    return copy;
}

}  // namespace velmor
