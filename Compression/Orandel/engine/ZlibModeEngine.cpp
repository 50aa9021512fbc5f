#include "ZlibModeEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CompressionWorker.h"
#include "Platform.h"

namespace velmor {
namespace {

// How a block that ends a host's flush ends its data.
int JobFlushFor(int flush) {
    switch (flush) {
        case Z_FINISH:
            return Z_FINISH;
        case Z_FULL_FLUSH:
            return Z_FULL_FLUSH;
        case Z_BLOCK:
            return CCompressionWorker::kAlignedBlock;
        default:
            // Z_PARTIAL_FLUSH promises that everything so far can be decoded; the sync flush's
            // empty stored block promises that too, and keeps the blocks on byte boundaries.
            return Z_SYNC_FLUSH;
    }
}

// Blocks this small are compressed on the calling thread: handing them over costs more.
constexpr std::size_t kRunHereBelow = 16 * 1024;

}  // namespace

struct CZlibModeEngine::Block {
    std::vector<Bytef> input;
    std::vector<Bytef> dictionary;
    std::unique_ptr<Bytef[]> output;
    uInt outputLength = 0;
    int flush = CCompressionWorker::kAlignedBlock;
    // With the pool from Submit until it is withdrawn or done; its job points into this block.
    CJobPool::Task task;
    bool submitted = false;
    bool done = false;  // the result below is in
    JobResult result;

    void MakeJob(int level, int strategy) {
        Job& job = task.job;
        job.input = input.data();
        job.inputLength = static_cast<uInt>(input.size());
        job.output = output.get();
        job.outputLength = outputLength;
        job.flush = flush;
        job.dictionary = dictionary.data();
        job.dictionaryLength = static_cast<uInt>(dictionary.size());
        job.level = level;
        job.strategy = strategy;
        job.checkSlice = false;  // the engine checks the input as it takes it
    }
};

CZlibModeEngine::CZlibModeEngine(z_streamp record) : record_(record), output_(record) {}

CZlibModeEngine::~CZlibModeEngine() { End(); }

int CZlibModeEngine::Init(int level, int method, int windowBits, int memLevel, int strategy,
                          const char* version, int streamSize, int threadCount) {
    auto direct = std::unique_ptr<z_stream>(new (std::nothrow) z_stream{});
    if (!direct) return Z_MEM_ERROR;
    // The host's allocator serves the direct stream, as it would serve zlib's.
    direct->zalloc = record_->zalloc;
    direct->zfree = record_->zfree;
    direct->opaque = record_->opaque;
    const int result = deflateInit2_(direct.get(), level, method, windowBits, memLevel, strategy,
                                     version, streamSize);
    if (result != Z_OK) return result;
    layout::ParseWindowBits(windowBits, &format_);
    method_ = method;
    memLevel_ = memLevel;
    level_ = layout::EffectiveLevel(level);
    strategy_ = strategy;
    threadCount_ = threadCount;
    version_ = version;
    direct_ = std::move(direct);
    parallel_ = false;
    CopyDirectCounters();
    return Z_OK;
}

int CZlibModeEngine::End() {
    if (!direct_) return Z_OK;
    DropInFlight();
    ReleasePool();
    hostLane_.End();
    workersStarted_ = false;
    const int directResult = deflateEnd(direct_.get());
    direct_.reset();
    output_.Discard();
    if (!parallel_) return directResult;
    return finished_ ? Z_OK : Z_DATA_ERROR;
}

// ---- The direct stream ----

int CZlibModeEngine::DirectCall(int flush) {
    CopyFieldsToDirect();
    const int result = deflate(direct_.get(), flush);
    if (flush == Z_FINISH && result != Z_STREAM_ERROR) directFinishing_ = true;
    if (result != Z_STREAM_ERROR) lastFlush_ = flush;
    CopyDirectFields();
    return result;
}

void CZlibModeEngine::CopyFieldsToDirect() {
    z_stream& direct = *direct_;
    const z_streamp host = record_;
    direct.next_in = host->next_in;
    direct.avail_in = host->avail_in;
    direct.total_in = host->total_in;
    direct.next_out = host->next_out;
    direct.avail_out = host->avail_out;
    direct.total_out = host->total_out;
    direct.adler = host->adler;
    direct.data_type = host->data_type;
}

void CZlibModeEngine::CopyDirectFields() {
    const z_stream& direct = *direct_;
    z_streamp host = record_;
    host->next_in = direct.next_in;
    host->avail_in = direct.avail_in;
    host->total_in = direct.total_in;
    host->next_out = direct.next_out;
    host->avail_out = direct.avail_out;
    host->total_out = direct.total_out;
    host->adler = direct.adler;
    host->data_type = direct.data_type;
    host->msg = direct.msg;
}

void CZlibModeEngine::CopyDirectCounters() {
    record_->total_in = direct_->total_in;
    record_->total_out = direct_->total_out;
    record_->adler = direct_->adler;
    record_->data_type = direct_->data_type;
    record_->msg = Z_NULL;
}

bool CZlibModeEngine::ShouldTurnParallel() {
    if (parallel_ || directFinishing_ || level_ == 0) return false;
    const std::uint64_t total = std::uint64_t{record_->total_in} + record_->avail_in;
    if (total <= kBlockSize || record_->next_out == Z_NULL || record_->avail_out == 0 ||
        (record_->avail_in != 0 && record_->next_in == Z_NULL)) {
        return false;
    }
    // The processor count is asked only here, by the streams that may use it: asking costs a
    // system call that small streams need not pay.
    if (threadCount_ == kOnePerProcessor) {
        threadCount_ = std::min(platform::ProcessorCount(), static_cast<int>(kMaxWorkers));
    }
    return threadCount_ >= 2;
}

int CZlibModeEngine::TurnParallel() {
    z_stream& direct = *direct_;
    // End the direct stream's data on a byte boundary into the waiting output. A stream that has
    // taken no input and holds no bits writes only its header (if it has not yet); otherwise a sync
    // flush completes the data, unless a flush as strong already left it on a boundary.
    int bits = 0;
    deflatePending(&direct, Z_NULL, &bits);
    const int flush = direct.total_in == 0 && bits == 0 ? Z_BLOCK : Z_SYNC_FLUSH;
    direct.next_in = record_->next_in;
    direct.avail_in = 0;
    Bytef buffer[4096];
    int result;
    do {
        direct.next_out = buffer;
        direct.avail_out = sizeof buffer;
        result = deflate(&direct, flush);
        output_.Queue(buffer, sizeof buffer - direct.avail_out);
    } while (result == Z_OK && direct.avail_out == 0);
    deflatePending(&direct, Z_NULL, &bits);
    if (bits != 0) return Z_STREAM_ERROR;  // cannot happen: a sync flush ends on a boundary
    if (result != Z_OK && result != Z_BUF_ERROR) return result;
    // Writing the header of a stream with a preset dictionary starts the data's check afresh.
    record_->adler = direct.adler;
    record_->data_type = direct.data_type;
    // The direct stream's window is the history of the first block.
    history_.resize(kHistorySize);
    uInt length = 0;
    deflateGetDictionary(&direct, history_.data(), &length);
    history_.resize(length);
    if (!StartWorkers()) return Z_MEM_ERROR;
    gathering_.reserve(kBlockSize);
    flushedSinceInput_ = true;
    parallel_ = true;
    return Z_OK;
}

// ---- Workers ----

bool CZlibModeEngine::StartWorkers() {
    // Kept across deflateReset: a host that reuses its stream starts its threads once.
    if (workersStarted_) return true;
    // The calling thread's own lane compresses what it would otherwise wait for.
    if (hostLane_.Init(level_, method_, -format_.windowBits, memLevel_, strategy_, version_.c_str(),
                       static_cast<int>(sizeof(z_stream)), format_.wrapper, false) != Z_OK) {
        return false;
    }
    StartPool();
    workersStarted_ = true;
    return true;
}

void CZlibModeEngine::StartPool() {
    // Fewer threads than asked for (or none) compress as well: the calling thread's lane remains.
    pool_.reset(new (std::nothrow) CJobPool);
    if (pool_ &&
        pool_->Start(threadCount_, level_, method_, -format_.windowBits, memLevel_, strategy_,
                     version_.c_str(), static_cast<int>(sizeof(z_stream)), format_.wrapper) == 0) {
        pool_.reset();
    }
}

void CZlibModeEngine::ReleasePool() {
    // A forked child's pool has no threads to stop, and its lock may be held by one that is gone:
    // it is let go, not destroyed.
    if (pool_ && !pool_->Alive()) static_cast<void>(pool_.release());
    pool_.reset();
}

void CZlibModeEngine::RestartWorkersAfterFork() {
    if (!pool_ || pool_->Alive()) return;
    // A forked child: the pool's threads are the parent's. Its blocks are compressed again.
    ReleasePool();
    StartPool();
    for (auto& block : inFlight_) {
        if (block->submitted && !block->done) Submit(*block);
    }
}

void CZlibModeEngine::Submit(Block& block) {
    block.submitted = pool_ != nullptr;
    if (block.submitted) {
        pool_->Submit(&block.task);
    } else {
        CompressHere(block);
    }
}

void CZlibModeEngine::CompressHere(Block& block) {
    hostLane_.RunJobHere(block.task.job);
    block.result = hostLane_.Result();
    block.submitted = false;
    block.done = true;
}

void CZlibModeEngine::TakeResult(Block& block) {
    block.result = std::move(block.task.result);
    block.done = true;
}

bool CZlibModeEngine::Finished(Block& block, bool wait) {
    if (block.done) return true;
    if (pool_->IsDone(&block.task)) {
        TakeResult(block);
        return true;
    }
    if (!wait) return false;
    if (pool_->Withdraw(&block.task)) {
        // No thread has taken it: this thread compresses it rather than wait.
        CompressHere(block);
        return true;
    }
    // Rather than sleep, this thread compresses blocks no thread has taken yet (the oldest first);
    // then it waits for this one.
    while (CJobPool::Task* waiting = pool_->WithdrawOldest()) {
        const auto owner = std::find_if(inFlight_.begin(), inFlight_.end(),
                                        [waiting](const auto& b) { return &b->task == waiting; });
        CompressHere(**owner);
        if (pool_->IsDone(&block.task)) break;
    }
    pool_->WaitFor(&block.task);
    TakeResult(block);
    return true;
}

// ---- The parallel stream ----

void CZlibModeEngine::Dispatch(int jobFlush) {
    while (inFlight_.size() >= MaxBlocksInFlight()) CollectOldest(true);
    auto block = std::make_unique<Block>();
    block->input.swap(gathering_);
    gathering_.clear();
    gathering_.reserve(kBlockSize);
    block->dictionary = history_;
    if (jobFlush == Z_FULL_FLUSH) {
        history_.clear();
    } else {
        ExtendHistory(block->input.data(), block->input.size());
    }
    if (record_->data_type == Z_UNKNOWN && level_ != 0 && !block->input.empty()) {
        record_->data_type = layout::DetectDataType(block->input.data(), block->input.size());
    }
    block->flush = jobFlush;
    block->outputLength = static_cast<uInt>(layout::SliceBound(block->input.size()) + 16);
    block->output.reset(new Bytef[block->outputLength]);
    flushedSinceInput_ = jobFlush != CCompressionWorker::kAlignedBlock || block->input.empty();
    block->MakeJob(level_, strategy_);
    // A small block (the end of a flush) is compressed here at once; a full one goes to whichever
    // thread of the pool is free first, or to this one when it would otherwise wait.
    if (block->input.size() < kRunHereBelow) {
        CompressHere(*block);
    } else {
        Submit(*block);
    }
    inFlight_.push_back(std::move(block));
}

bool CZlibModeEngine::CollectOldest(bool wait) {
    if (inFlight_.empty()) return false;
    Block& block = *inFlight_.front();
    if (!Finished(block, wait)) return false;
    const int expected = block.flush == Z_FINISH ? Z_STREAM_END : Z_OK;
    if (block.result.result != expected && failure_ == Z_OK) {
        failure_ = block.result.result < Z_OK ? block.result.result : Z_STREAM_ERROR;
    }
    output_.Put(block.output.get(), block.result.produced);
    output_.Put(block.result.overflow.data(), block.result.overflow.size());
    if (block.flush == Z_FINISH) {
        unsigned char trailer[layout::kMaxTrailerSize];
        output_.Put(trailer, layout::WriteTrailer(format_.wrapper, record_->adler,
                                                  record_->total_in, trailer));
    }
    inFlight_.pop_front();
    return true;
}

void CZlibModeEngine::CollectReady() {
    while (CollectOldest(false)) {
    }
}

void CZlibModeEngine::FinishAll() {
    for (auto& block : inFlight_) {
        if (block->submitted) Finished(*block, true);
    }
}

void CZlibModeEngine::DropInFlight() {
    if (pool_ && pool_->Alive()) {
        for (auto& block : inFlight_) {
            if (block->submitted && !block->done && !pool_->Withdraw(&block->task)) {
                pool_->WaitFor(&block->task);
            }
        }
    }
    inFlight_.clear();
}

void CZlibModeEngine::ExtendHistory(const Bytef* data, std::size_t length) {
    const std::size_t tail = std::min<std::size_t>(length, kHistorySize);
    history_.insert(history_.end(), data + (length - tail), data + length);
    if (history_.size() > kHistorySize) {
        history_.erase(history_.begin(),
                       history_.end() - static_cast<std::ptrdiff_t>(kHistorySize));
    }
}

bool CZlibModeEngine::CanDispatchWithoutWaiting() const {
    return inFlight_.size() < MaxBlocksInFlight() && output_.WaitingSize() <= 2 * kBlockSize;
}

void CZlibModeEngine::TakeInput(bool aheadOfOutput) {
    z_streamp host = record_;
    // Without output space a full block is handed over only when that needs no waiting, and
    // only while little output waits: the pool keeps compressing while the host drains output in
    // small pieces, and memory stays bounded.
    auto mayDispatch = [&] {
        return host->avail_out != 0 || (aheadOfOutput && CanDispatchWithoutWaiting());
    };
    while (host->avail_in != 0) {
        if (gathering_.size() == kBlockSize) {
            if (!mayDispatch()) return;
            Dispatch(CCompressionWorker::kAlignedBlock);
            CollectReady();
            continue;
        }
        const auto take =
            std::min<uInt>(host->avail_in, kBlockSize - static_cast<uInt>(gathering_.size()));
        gathering_.insert(gathering_.end(), host->next_in, host->next_in + take);
        host->adler = layout::ContinueCheck(format_.wrapper, host->adler, host->next_in, take);
        host->next_in += take;
        host->avail_in -= take;
        host->total_in += take;
        flushedSinceInput_ = false;
    }
    if (gathering_.size() == kBlockSize && mayDispatch()) {
        Dispatch(CCompressionWorker::kAlignedBlock);
        CollectReady();
    }
}

int CZlibModeEngine::ParallelDeflate(int flush) {
    z_streamp host = record_;
    if (host->next_out == Z_NULL || (host->avail_in != 0 && host->next_in == Z_NULL) ||
        (finished_ && flush != Z_FINISH)) {
        return Z_STREAM_ERROR;
    }
    if (host->avail_out == 0) return Z_BUF_ERROR;
    if (finished_ && host->avail_in != 0) return Z_BUF_ERROR;
    const int previousFlush = lastFlush_;
    lastFlush_ = flush;
    if (flush == Z_NO_FLUSH && !finished_ && host->avail_in != 0 &&
        host->avail_in < kBlockSize - gathering_.size() && !output_.Waiting()) {
        // The common call of a host that writes in small pieces: its input joins the gathering
        // block and nothing else is due, so neither the workers nor the process (for a fork) are
        // asked about until a block fills, output waits, or a flush comes.
        TakeInput(true);
        return Z_OK;
    }
    RestartWorkersAfterFork();
    // Output that is ready goes first: what waits, then blocks finished since the last call.
    const uLong outputBefore = host->total_out;
    output_.Deliver();
    CollectReady();
    const bool delivered = host->total_out != outputBefore;
    if (host->avail_out == 0) {
        if (!finished_) TakeInput(true);
        lastFlush_ = -1;
        return failure_ != Z_OK ? failure_ : Z_OK;
    }
    if (!delivered && host->avail_in == 0 && flush != Z_FINISH &&
        layout::FlushRank(flush) <= layout::FlushRank(previousFlush)) {
        // Nothing is ready and nothing new is asked for. Blocks still being compressed are
        // delivered by later calls; waiting for them here would stall a host that only drains.
        return Z_BUF_ERROR;
    }
    if (!finished_) {
        TakeInput(true);
        if (host->avail_in == 0 && flush != Z_NO_FLUSH) {
            const bool marks =
                !gathering_.empty() || !flushedSinceInput_ || flush == Z_FINISH ||
                (!delivered && layout::FlushRank(flush) > layout::FlushRank(previousFlush));
            if (marks) Dispatch(JobFlushFor(flush));
            if (flush == Z_FINISH) finished_ = true;
            while (CollectOldest(true)) {
            }
        }
    }
    CollectReady();
    output_.Deliver();
    if (failure_ != Z_OK) return failure_;
    if (finished_) return inFlight_.empty() && !output_.Waiting() ? Z_STREAM_END : Z_OK;
    return Z_OK;
}

int CZlibModeEngine::Deflate(int flush) {
    if (flush < Z_NO_FLUSH || flush > Z_BLOCK) return Z_STREAM_ERROR;
    try {
        if (!parallel_) {
            if (!ShouldTurnParallel()) return DirectCall(flush);
            const int result = TurnParallel();
            if (result != Z_OK) return result;
        }
        return ParallelDeflate(flush);
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
}

// ---- The rest of the deflate interface ----

int CZlibModeEngine::Reset() {
    DropInFlight();
    output_.Discard();
    gathering_.clear();
    history_.clear();
    parallel_ = false;
    directFinishing_ = false;
    finished_ = false;
    failure_ = Z_OK;
    flushedSinceInput_ = true;
    lastFlush_ = kNoFlushYet;
    const int result = deflateReset(direct_.get());
    // deflateReset leaves the host's buffers alone: only the counters and the check start again.
    CopyDirectCounters();
    return result;
}

int CZlibModeEngine::Params(int level, int strategy) {
    if (level == Z_DEFAULT_COMPRESSION) level = 6;
    if (level < 0 || level > 9 || strategy < 0 || strategy > Z_FIXED) return Z_STREAM_ERROR;
    if (!parallel_) {
        CopyFieldsToDirect();
        const int result = deflateParams(direct_.get(), level, strategy);
        CopyDirectFields();
        if (result == Z_OK) {
            level_ = level;
            strategy_ = strategy;
        }
        return result;
    }
    if (level == level_ && strategy == strategy_) return Z_OK;
    if (finished_) return Z_STREAM_ERROR;
    try {
        // As zlib: the input the record offers, and all taken so far, is compressed with the
        // parameters it was given under; without the output space to take it all, the old
        // parameters stay.
        TakeInput(false);
        if (record_->avail_in != 0) return Z_BUF_ERROR;
        if (!gathering_.empty()) Dispatch(CCompressionWorker::kAlignedBlock);
        CollectReady();
        output_.Deliver();
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    level_ = level;
    strategy_ = strategy;
    return Z_OK;
}

int CZlibModeEngine::SetDictionary(const Bytef* dictionary, uInt length) {
    if (!parallel_) {
        // zlib reads the dictionary through its input, which total_in then counts: the host sees
        // exactly that.
        CopyFieldsToDirect();
        const int result = deflateSetDictionary(direct_.get(), dictionary, length);
        CopyDirectFields();
        return result;
    }
    // As zlib: only a raw stream takes a dictionary once it has begun, and only between input.
    if (dictionary == Z_NULL || format_.wrapper != layout::Wrapper::Raw || !gathering_.empty()) {
        return Z_STREAM_ERROR;
    }
    ExtendHistory(dictionary, length);
    return Z_OK;
}

int CZlibModeEngine::Prime(int bits, int value) {
    if (parallel_) return Z_STREAM_ERROR;
    CopyFieldsToDirect();
    const int result = deflatePrime(direct_.get(), bits, value);
    CopyDirectFields();
    return result;
}

uLong CZlibModeEngine::Bound(uLong sourceLength) const {
    const std::uint64_t total = std::uint64_t{record_->total_in} + sourceLength;
    const std::uint64_t wrapper = layout::kMaxHeaderSize + 4 + layout::kMaxTrailerSize;
    std::uint64_t bound;
    if (!parallel_ && (total <= kBlockSize || threadCount_ == 1 || level_ == 0)) {
        // zlib's own bound, which zlib 1.2.13 makes too small for a few parameters (stored
        // blocks of a small window); stored blocks cost at most 5 bytes per 127 bytes.
        const std::uint64_t length = sourceLength;
        const std::uint64_t stored = length + length / 127 * 5 + 5 + 7;
        bound =
            std::max<std::uint64_t>(deflateBound(direct_.get(), sourceLength), stored + wrapper);
    } else {
        // Every block may add what one slice adds, on top of zlib's bound for stored data; the
        // header, the byte boundary at the turn and the trailer come once.
        const std::uint64_t length = sourceLength + gathering_.size();
        const std::uint64_t blocks = length / kBlockSize + 2;
        bound = length + ((length + 7) >> 3) + ((length + 63) >> 6) + blocks * 24 + wrapper + 5 +
                output_.WaitingSize();
    }
    const auto largest = static_cast<std::uint64_t>(static_cast<uLong>(~uLong{0}));
    return static_cast<uLong>(std::min(bound, largest));
}

std::unique_ptr<CDeflateEngine> CZlibModeEngine::Copy(z_streamp record, int* result) {
    std::unique_ptr<CZlibModeEngine> copy(new (std::nothrow) CZlibModeEngine(record));
    *result = copy ? CopyInto(*copy) : Z_MEM_ERROR;
    if (*result != Z_OK) return nullptr;
    return copy;
}

int CZlibModeEngine::CopyInto(CZlibModeEngine& copy) {
    try {
        // Blocks in flight are finished first; their output waits in both streams.
        FinishAll();
        auto direct = std::unique_ptr<z_stream>(new (std::nothrow) z_stream{});
        if (!direct) return Z_MEM_ERROR;
        const int result = deflateCopy(direct.get(), direct_.get());
        if (result != Z_OK) return result;
        copy.direct_ = std::move(direct);
        copy.format_ = format_;
        copy.method_ = method_;
        copy.memLevel_ = memLevel_;
        copy.level_ = level_;
        copy.strategy_ = strategy_;
        copy.threadCount_ = threadCount_;
        copy.version_ = version_;
        copy.parallel_ = parallel_;
        copy.directFinishing_ = directFinishing_;
        copy.gathering_ = gathering_;
        copy.gathering_.reserve(kBlockSize);
        copy.history_ = history_;
        copy.lastFlush_ = lastFlush_;
        copy.flushedSinceInput_ = flushedSinceInput_;
        copy.finished_ = finished_;
        copy.failure_ = failure_;
        copy.output_.CopyWaitingFrom(output_);
        for (const auto& block : inFlight_) {
            auto twin = std::make_unique<Block>();
            twin->flush = block->flush;
            twin->done = true;
            twin->result = block->result;
            const uInt produced = block->result.produced;
            twin->outputLength = produced;
            twin->output.reset(new Bytef[std::max<uInt>(produced, 1)]);
            std::memcpy(twin->output.get(), block->output.get(), produced);
            copy.inFlight_.push_back(std::move(twin));
        }
        if (parallel_ && !copy.StartWorkers()) return Z_MEM_ERROR;
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    return Z_OK;
}

}  // namespace velmor
