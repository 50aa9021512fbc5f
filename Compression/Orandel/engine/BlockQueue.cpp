#include "BlockQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velmor {

struct CBlockQueue::Block {
    // The job, its output buffer, and its input where that is not compressed in place; with the
    // pool from AddToPool until done.
    PoolTask task;
    Runner runner = Runner::Lent;  // which compressor of the calling thread serves it
    bool onHostInput = false;  // reads the host's input, which is the host's again after the call
    int threads = 1;           // the stream's worker count, for the pool
    bool inPool = false;       // queued in a pool; its outcome is read once done
    bool complete = false;     // outcome below is in
    bool settled = false;      // the outcome examined, the trailer written
    BlockOutcome outcome;
    std::size_t length = 0;  // bytes to deliver: the output and, at the end, a trailer
    std::size_t delivered = 0;
};

CBlockQueue::CBlockQueue(z_streamp record) : record_(record) {}

CBlockQueue::~CBlockQueue() { Clear(); }

std::size_t CBlockQueue::OutputSize() { return OutputSizeFor(CBlockInput::kBlockSize); }

namespace {
// Whether a block's output buffer is a whole one (a whole block's, not trimmed to its output, nor a
// copy's), which may serve another block.
bool HasWholeOutput(const PoolTask& task) {
    return task.output &&
           task.job.outputCapacity == CBlockQueue::OutputSize() - layout::kMaxTrailerSize;
}
}  // namespace

std::size_t CBlockQueue::OutputSizeFor(std::size_t inputLength) {
    return OutputBound(inputLength) + layout::kMaxTrailerSize;
}

bool CBlockQueue::Prepare(core::Allocator allocator) {
    allocator_ = allocator;
    small_ = CBlockCompressors(allocator);
    try {
        // Recycling never asks for memory: the lists hold every buffer a stream may have.
        spareOutputs_.reserve(kMaxBlocks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (spareOutputs_.empty() && blocks_.empty()) {
        Buffer output(new (std::nothrow) Bytef[OutputSize()]);
        if (!output) return false;
        spareOutputs_.push_back(std::move(output));
    }
    return true;
}

void CBlockQueue::Clear() {
    CBlockPool* pool = CBlockPool::ForThisProcess();
    for (auto& block : blocks_) {
        // A pool thread may be compressing it; a block queued before a fork is nobody's now.
        if (block->inPool && !block->complete && CBlockPool::QueuedHere(&block->task) &&
            !pool->Withdraw(&block->task)) {
            pool->WaitFor(&block->task);
        }
    }
    blocks_.clear();
    spareOutputs_.clear();
    nextOutput_.reset();
    nextOutputSize_ = 0;
    small_ = CBlockCompressors();
    smallReady_ = false;
    coreRun_.reset();
    last_ = LastBlock::Other;
    failure_ = Z_OK;
}

bool CBlockQueue::HasRoom(std::size_t limit, std::size_t inputLength) {
    if (blocks_.size() >= limit) return false;
    if (!spareOutputs_.empty()) return true;
    // A block shorter than a whole one gets a buffer of its own size: a stream's last block is
    // usually short, and a whole buffer would hold far more than it needs while it waits.
    const std::size_t size = OutputSizeFor(inputLength);
    if (nextOutput_ && nextOutputSize_ >= size) return true;
    if (size == OutputSize()) {
        // A whole one that a trimmed block left, its pages in memory already.
        if (CBlockPool* pool = CBlockPool::ForThisProcess()) nextOutput_ = pool->TakeKeptOutput();
        if (nextOutput_) {
            nextOutputSize_ = size;
            return true;
        }
    }
    nextOutput_.reset(new (std::nothrow) Bytef[size]);
    nextOutputSize_ = nextOutput_ ? size : 0;
    return nextOutput_ != nullptr;
}

void CBlockQueue::PlanHere(BlockJob& job, bool small, Runner* runner) {
    *runner = Runner::Lent;
    job.continuesPrevious = false;
    // A stream's first small block goes to the lent core: a stream of one small block (most
    // small streams) then takes no memory of its own.
    if (small && last_ != LastBlock::Other &&
        CContinuingBlockCompressor::Serves(job.parameters, job.inputLength) && PrepareCoreRun()) {
        job.continuesPrevious = last_ == LastBlock::SmallOnCoreRun;
        *runner = Runner::CoreRun;
        last_ = LastBlock::SmallOnCoreRun;
        return;
    }
    if (small && (last_ != LastBlock::Other || !CCoreBlockCompressor::Serves(job.parameters))) {
        BlockJob onZlib = job;
        onZlib.parameters.fastCore = false;
        if (!smallReady_) smallReady_ = small_.Prepare(onZlib);
        if (smallReady_) {
            job = onZlib;
            job.continuesPrevious = last_ == LastBlock::SmallOnSmall;
            *runner = Runner::ZlibRun;
        }
    }
    last_ = !small                       ? LastBlock::Other
            : *runner == Runner::ZlibRun ? LastBlock::SmallOnSmall
                                         : LastBlock::SmallOnHere;
}

bool CBlockQueue::PrepareCoreRun() {
    if (!coreRun_) {
        try {
            coreRun_ = std::make_unique<CContinuingBlockCompressor>(allocator_);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return coreRun_->Reserve();
}

namespace {
BlockOutcome CompressWith(CBlockCompressors* compressors, const BlockJob& job) {
    // No memory for a compressor: stored blocks need none.
    if (compressors == nullptr || !compressors->Prepare(job)) return StoreBlock(job);
    return compressors->For(job).Compress(job);
}
}  // namespace

void CBlockQueue::CompressHere(Block& block) {
    const BlockJob& job = block.task.job;
    switch (block.runner) {
        case Runner::ZlibRun:
            block.outcome = CompressWith(&small_, job);
            break;
        case Runner::CoreRun:
            block.outcome = coreRun_->Compress(job);
            break;
        case Runner::Lent: {
            const CLentCompressors lent(CBlockPool::ForThisProcess());
            block.outcome = CompressWith(lent.get(), job);
            break;
        }
    }
    // The block next in line is delivered as soon as the host has room, from the buffer it was
    // compressed into; one that waits behind others holds only its output.
    const bool nextInLine = blocks_.empty() || blocks_.front().get() == &block;
    CBlockPool* pool = CBlockPool::ForThisProcess();
    if (pool != nullptr) pool->KeepInput(block.task);
    if (block.outcome.result == Z_OK && !nextInLine) {
        std::unique_ptr<Bytef[]> whole = TrimCompressed(block.task, block.outcome.produced);
        if (pool != nullptr) pool->KeepOutput(whole);
    }
    block.task.input.reset();
    block.complete = true;
    block.inPool = false;
    block.length = block.outcome.produced;
}

std::unique_ptr<CBlockQueue::Block> CBlockQueue::NewBlock(BlockJob& job) {
    // REQUIRES: HasRoom.
    auto block = std::make_unique<Block>();
    if (nextOutput_ && nextOutputSize_ >= OutputSizeFor(job.inputLength)) {
        block->task.output = std::move(nextOutput_);
        block->task.keepOutput = nextOutputSize_ == OutputSize();
        nextOutputSize_ = 0;
    } else {
        block->task.output = std::move(spareOutputs_.back());
        block->task.keepOutput = true;
        spareOutputs_.pop_back();
    }
    block->task.outputRoom = layout::kMaxTrailerSize;
    block->task.owner = this;
    job.output = block->task.output.get();
    // The block's own bound, whatever buffer it got: zlib's stored blocks are cut by the output
    // space, and the bytes must not depend on which buffer was free.
    job.outputCapacity = OutputBound(job.inputLength);
    return block;
}

void CBlockQueue::AddCompressedHere(BlockJob job, bool small) {
    auto block = NewBlock(job);
    PlanHere(job, small, &block->runner);
    block->task.job = job;
    CompressHere(*block);
    blocks_.push_back(std::move(block));
}

void CBlockQueue::AddToPool(BlockJob job, CBlockInput::Buffer window, int threads,
                            bool wholeWindow) {
    auto block = NewBlock(job);
    block->onHostInput = !window;
    block->threads = threads;
    block->task.input = std::move(window);
    block->task.keepInput = wholeWindow;
    job.continuesPrevious = false;
    block->task.job = job;
    last_ = LastBlock::Other;
    CBlockPool* pool = CBlockPool::ForThisProcess();
    block->inPool = pool != nullptr && pool->Submit(&block->task, threads);
    if (!block->inPool) CompressHere(*block);
    blocks_.push_back(std::move(block));
}

bool CBlockQueue::IsComplete(Block& block) {
    if (block.complete) return true;
    // Hosts ask on every call, often thousands of times while a thread compresses the block:
    // the flag answers without the pool's lock.
    if (!block.task.done.load(std::memory_order_acquire)) return false;
    // The outcome is read under the pool's lock. A task of the parent's pool that was done before
    // a fork is complete here too (no thread of this process touches it); one that was not is
    // compressed again when waited for.
    if (CBlockPool::QueuedHere(&block.task) && !CBlockPool::ForThisProcess()->IsDone(&block.task)) {
        return false;
    }
    if (block.task.refused) {
        CompressHere(block);
        return true;
    }
    block.outcome = block.task.outcome;
    block.complete = true;
    block.inPool = false;
    block.length = block.outcome.produced;
    return true;
}

void CBlockQueue::Complete(Block& block) {
    if (IsComplete(block)) return;
    if (!CBlockPool::QueuedHere(&block.task)) {
        // Queued before a fork: no thread of this process has it.
        CompressHere(block);
        return;
    }
    CBlockPool* pool = CBlockPool::ForThisProcess();
    if (pool->Withdraw(&block.task)) {
        CompressHere(block);
        return;
    }
    // A thread has it. Rather than sleep, this thread compresses the stream's blocks that no
    // thread has taken yet, then waits.
    while (PoolTask* waiting = pool->WithdrawOldestOf(this)) {
        const auto owner = std::find_if(blocks_.begin(), blocks_.end(),
                                        [waiting](const auto& b) { return &b->task == waiting; });
        CompressHere(**owner);
        if (pool->IsDone(&block.task)) break;
    }
    pool->WaitFor(&block.task);
    IsComplete(block);
}

void CBlockQueue::Recycle(Block& block) {
    try {
        // A few spares serve a stream that keeps going; more would only hold memory.
        if (HasWholeOutput(block.task) && spareOutputs_.size() < kSparesKept) {
            spareOutputs_.push_back(std::move(block.task.output));
        }
    } catch (const std::bad_alloc&) {
        // Freed instead.
    }
}

void CBlockQueue::Deliver(bool wait, layout::Wrapper wrapper) {
    while (!blocks_.empty()) {
        Block& block = *blocks_.front();
        if (!block.complete) {
            if (wait && record_->avail_out != 0) {
                Complete(block);
            } else if (!IsComplete(block)) {
                return;
            }
        }
        if (!block.settled) Settle(block, wrapper);
        const auto now = static_cast<uInt>(
            std::min<std::size_t>(block.length - block.delivered, record_->avail_out));
        if (now != 0) {
            std::memcpy(record_->next_out, block.task.output.get() + block.delivered, now);
        }
        record_->next_out += now;
        record_->avail_out -= now;
        record_->total_out += now;
        block.delivered += now;
        if (block.delivered != block.length) return;
        Recycle(block);
        blocks_.pop_front();
    }
}

void CBlockQueue::Settle(Block& block, layout::Wrapper wrapper) {
    block.settled = true;
    if (block.outcome.result != Z_OK && failure_ == Z_OK) {
        failure_ = block.outcome.result < Z_OK ? block.outcome.result : Z_STREAM_ERROR;
    }
    if (block.task.job.ending == BlockEnding::Final) {
        // All input has been taken: the record's check and total are the stream's.
        block.length += layout::WriteTrailer(wrapper, record_->adler, record_->total_in,
                                             block.task.output.get() + block.length);
    }
}

std::size_t CBlockQueue::ReadyBytes() const {
    std::size_t ready = 0;
    for (const auto& block : blocks_) {
        if (!block->complete) break;
        ready += block->length - block->delivered;
    }
    return ready;
}

void CBlockQueue::CompleteHostInput() {
    for (auto& block : blocks_) {
        if (!block->onHostInput || IsComplete(*block)) continue;
        CBlockPool* pool = CBlockPool::ForThisProcess();
        // A block no pool thread has taken yet stays queued with a copy of its input, so that
        // the host's thread goes on while the pool compresses it; one a thread is compressing is
        // waited for.
        if (pool != nullptr && CBlockPool::QueuedHere(&block->task) &&
            pool->Withdraw(&block->task)) {
            if (CopyHostInput(block->task) && pool->Submit(&block->task, block->threads)) {
                block->onHostInput = false;
                continue;
            }
            CompressHere(*block);
            continue;
        }
        Complete(*block);
    }
}

bool CBlockQueue::CopyHostInput(PoolTask& task) {
    // The history lies right before the block in the host's buffer; both move into one buffer.
    BlockJob& job = task.job;
    const std::size_t length = job.historyLength + job.inputLength;
    std::unique_ptr<Bytef[]> window(new (std::nothrow) Bytef[length]);
    if (!window) return false;
    std::memcpy(window.get(), job.history, length);
    job.history = window.get();
    job.input = window.get() + job.historyLength;
    task.input = std::move(window);
    return true;
}

void CBlockQueue::FinishAll() {
    for (auto& block : blocks_) {
        if (!block->complete) Complete(*block);
    }
}

std::uint64_t CBlockQueue::WaitingBound() const {
    std::uint64_t total = 0;
    for (const auto& block : blocks_) {
        total += block->complete ? block->length - block->delivered : OutputSize();
    }
    return total;
}

bool CBlockQueue::CopyTo(CBlockQueue& copy) {
    FinishAll();
    try {
        for (const auto& block : blocks_) {
            auto twin = std::make_unique<Block>();
            // Room for the trailer that an unsettled final block still gets.
            twin->task.output.reset(new Bytef[block->length + layout::kMaxTrailerSize]);
            std::memcpy(twin->task.output.get(), block->task.output.get(), block->length);
            twin->task.job.ending = block->task.job.ending;
            twin->task.job.outputCapacity = block->length;
            twin->complete = true;
            twin->settled = block->settled;
            twin->outcome = block->outcome;
            twin->length = block->length;
            twin->delivered = block->delivered;
            copy.blocks_.push_back(std::move(twin));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    copy.failure_ = failure_;
    // The copy's compressors are new: neither stream's next small block goes on from the last.
    copy.last_ = LastBlock::Other;
    last_ = LastBlock::Other;
    return true;
}

}  // namespace velmor
