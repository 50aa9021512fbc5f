#include "BlockPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

namespace velmor {
namespace {

std::atomic<CBlockPool*> currentPool{nullptr};
// A forked child's copy of its parent's pool: let go untouched, kept here so it stays reachable.
std::atomic<CBlockPool*> parentsPool{nullptr};

// Stops the pool's threads and frees the pool when the library is unloaded or the process exits;
// no stream may be used after that (a host ends its streams before it unloads the library).
struct PoolStopper {
    ~PoolStopper() {
        // Where threads hold the library loaded, it is unloaded only once they have ended, and a
        // process that exits has ended them already (and may have left the pool's lock taken).
        if (platform::ThreadsHoldTheLibrary()) return;
        CBlockPool* pool = currentPool.exchange(nullptr, std::memory_order_acq_rel);
        if (pool == nullptr) return;
        if (pool->Stop()) {
            delete pool;
        } else {
            parentsPool.store(pool);  // another process's, or a thread that would not stop
        }
    }
} poolStopper;

// A fork waits for the pool's lock, so that no task is half trimmed in the child.
const bool forkHandlersRegistered = [] {
    platform::RunAroundFork(&CBlockPool::LockForFork, &CBlockPool::UnlockAfterFork,
                            &CBlockPool::UnlockAfterFork);
    return true;
}();

// The pool whose lock a fork in progress holds (see RunAroundFork below); only the forking thread
// touches it.
CBlockPool* lockedForFork = nullptr;

// The last of the things kept in `kept`, or null.
template <typename T>
std::unique_ptr<T> TakeLast(std::vector<std::unique_ptr<T>>& kept) {
    if (kept.empty()) return nullptr;
    std::unique_ptr<T> last = std::move(kept.back());
    kept.pop_back();
    return last;
}

// Keeps `thing` in `kept` while it holds fewer than `most`; otherwise, or where the list cannot
// grow, `thing` stays with the caller, who frees it.
template <typename T>
void KeepUpTo(std::vector<std::unique_ptr<T>>& kept, std::unique_ptr<T>& thing, std::size_t most) {
    if (!thing || kept.size() >= most) return;
    try {
        kept.push_back(std::move(thing));
    } catch (const std::bad_alloc&) {
        // Freed by the caller instead.
    }
}

}  // namespace

std::unique_ptr<Bytef[]> TrimCompressed(PoolTask& task, std::size_t produced) {
    task.input.reset();
    if (!task.output || produced * 2 > task.job.outputCapacity) return nullptr;
    std::unique_ptr<Bytef[]> exact(new (std::nothrow) Bytef[produced + task.outputRoom]);
    if (!exact) return nullptr;
    std::memcpy(exact.get(), task.output.get(), produced);
    std::unique_ptr<Bytef[]> replaced = std::move(task.output);
    task.output = std::move(exact);
    task.job.output = task.output.get();
    task.job.outputCapacity = produced;
    const bool whole = task.keepOutput;
    task.keepOutput = false;
    if (!whole) return nullptr;  // freed here
    return replaced;
}

struct CBlockPool::Worker {
    CBlockPool* pool = nullptr;
    CWorkerThread thread;
    bool ended = false;  // guarded by the pool's lock: the thread has left its loop
};

CBlockPool::CBlockPool() : owner_(platform::CurrentProcessId()) {}

CBlockPool* CBlockPool::ForThisProcess() {
    const platform::ProcessId self = platform::CurrentProcessId();
    CBlockPool* pool = currentPool.load(std::memory_order_acquire);
    while (pool == nullptr || pool->owner_ != self) {
        // A pool of another process (before a fork) is let go untouched: its lock may be held.
        auto* fresh = new (std::nothrow) CBlockPool;
        if (fresh == nullptr) return nullptr;
        if (currentPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            if (pool != nullptr) parentsPool.store(pool);
            return fresh;
        }
        delete fresh;  // another thread of this process made one first; `pool` is now that one
    }
    return pool;
}

bool CBlockPool::QueuedHere(const PoolTask* task) {
    const CBlockPool* pool = currentPool.load(std::memory_order_acquire);
    return task != nullptr && task->pool != nullptr && task->pool == pool &&
           pool->owner_ == platform::CurrentProcessId();
}

void CBlockPool::LockForFork() {
    CBlockPool* pool = currentPool.load(std::memory_order_acquire);
    if (pool == nullptr || pool->owner_ != platform::CurrentProcessId()) return;
    pool->mutex_.lock();
    lockedForFork = pool;
}

void CBlockPool::UnlockAfterFork() {
    // In the child as in the parent: the child's copy was locked by this very thread.
    if (lockedForFork != nullptr) lockedForFork->mutex_.unlock();
    lockedForFork = nullptr;
}

std::size_t CBlockPool::MaxQueued() const { return 2 * static_cast<std::size_t>(wanted_) + 2; }

void CBlockPool::ThreadBody(void* worker) {
    auto* self = static_cast<Worker*>(worker);
    self->pool->Run(*self);
}

int CBlockPool::MaxLentToStreams() { return std::max(1, platform::UsableProcessorCount()); }

std::unique_ptr<CBlockCompressors> CBlockPool::LendCompressors() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int most = MaxLentToStreams();
        returned_.wait(lock, [this, most] { return lentToStreams_ < most; });
        ++lentToStreams_;
        std::unique_ptr<CBlockCompressors> kept = TakeKeptLocked();
        if (kept) return kept;
    }
    return std::unique_ptr<CBlockCompressors>(new (std::nothrow) CBlockCompressors);
}

std::unique_ptr<CBlockCompressors> CBlockPool::TakeKeptLocked() { return TakeLast(kept_); }

void CBlockPool::KeepCompressorsLocked(std::unique_ptr<CBlockCompressors>& compressors) {
    KeepUpTo(kept_, compressors, static_cast<std::size_t>(wanted_) + 1);
}

std::unique_ptr<Bytef[]> CBlockPool::TakeKeptInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeLast(keptInputs_);
}

void CBlockPool::KeepInputLocked(PoolTask& task) {
    // As many as the queue holds blocks: a stream gathers the next block while those are in the
    // pool, and each that comes back serves one more. A buffer freed and allocated again instead
    // is faulted in afresh, page by page, as the next block is copied into it.
    if (task.keepInput) KeepUpTo(keptInputs_, task.input, MaxQueued());
}

void CBlockPool::KeepInput(PoolTask& task) {
    if (!task.keepInput || !task.input) return;
    std::lock_guard<std::mutex> lock(mutex_);
    KeepInputLocked(task);
}

std::unique_ptr<Bytef[]> CBlockPool::TakeKeptOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeLast(keptOutputs_);
}

void CBlockPool::KeepOutputLocked(std::unique_ptr<Bytef[]>& whole) {
    KeepUpTo(keptOutputs_, whole, MaxQueued());
}

void CBlockPool::KeepOutput(std::unique_ptr<Bytef[]>& whole) {
    if (!whole) return;
    std::lock_guard<std::mutex> lock(mutex_);
    KeepOutputLocked(whole);
}

void CBlockPool::ReturnCompressors(std::unique_ptr<CBlockCompressors> compressors) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --lentToStreams_;
        KeepCompressorsLocked(compressors);
    }
    returned_.notify_one();
}

void CBlockPool::Run(Worker& worker) {
    // A kept set, or a new one; null when memory is refused: every task is then handed back,
    // refused.
    std::vector<std::unique_ptr<CBlockCompressors>> released;  // freed after the lock
    std::vector<std::unique_ptr<Bytef[]>> releasedInputs;
    std::vector<std::unique_ptr<Bytef[]>> releasedOutputs;
    std::unique_lock<std::mutex> lock(mutex_);
    std::unique_ptr<CBlockCompressors> compressors = TakeKeptLocked();
    if (!compressors) {
        lock.unlock();
        compressors.reset(new (std::nothrow) CBlockCompressors);
        lock.lock();
    }
    bool woken = true;
    for (;;) {
        ++idle_;
        woken = work_.wait_for(lock, std::chrono::milliseconds(kIdleMs),
                               [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_ || !woken) break;
        PoolTask* task = queue_.front();
        queue_.pop_front();
        ++running_;
        lock.unlock();
        BlockOutcome outcome;
        const bool prepared = compressors && compressors->Prepare(task->job);
        if (prepared) outcome = compressors->For(task->job).Compress(task->job);
        lock.lock();
        std::unique_ptr<Bytef[]> replaced;  // a trimmed block's whole buffer, kept or freed
        if (prepared && outcome.result == Z_OK) {
            KeepInputLocked(*task);
            replaced = TrimCompressed(*task, outcome.produced);
            KeepOutputLocked(replaced);
        }
        task->outcome = outcome;
        task->refused = !prepared;
        task->done = true;
        --running_;
        done_.notify_all();
    }
    --live_;
    worker.ended = true;
    if (live_ == 0 && !woken) {
        released.swap(kept_);  // the last thread, idle: nothing is kept
        releasedInputs.swap(keptInputs_);
        releasedOutputs.swap(keptOutputs_);
    } else {
        KeepCompressorsLocked(compressors);
    }
}

bool CBlockPool::StartThreadLocked(int threads) {
    if (live_ >= threads) return false;
    auto worker = std::unique_ptr<Worker>(new (std::nothrow) Worker);
    if (!worker) return false;
    worker->pool = this;
    // The pool outlives its threads (it is never freed), and so does a worker until it is joined.
    const std::shared_ptr<void> context(worker.get(), [](void*) {});
    try {
        workers_.reserve(workers_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!worker->thread.Start(context, &CBlockPool::ThreadBody)) return false;
    ++live_;
    workers_.push_back(std::move(worker));
    return true;
}

void CBlockPool::TakeEndedLocked(std::vector<std::unique_ptr<Worker>>& ended) {
    for (auto& worker : workers_) {
        if (worker->ended) ended.push_back(std::move(worker));
    }
    workers_.erase(std::remove(workers_.begin(), workers_.end(), nullptr), workers_.end());
}

void CBlockPool::JoinEnded(std::vector<std::unique_ptr<Worker>>& ended) {
    // Each has left its loop; joining waits only for its last instructions.
    for (auto& worker : ended) worker->thread.Join(platform::kInfinite);
    ended.clear();
}

bool CBlockPool::Submit(PoolTask* task, int threads) {
    std::vector<std::unique_ptr<Worker>> ended;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = std::max(wanted_, std::min(threads, kMaxWorkers));
        if (!stopping_ && queue_.size() + running_ < MaxQueued()) {
            try {
                ended.reserve(workers_.size());
                TakeEndedLocked(ended);
            } catch (const std::bad_alloc&) {
            }
            if (static_cast<std::size_t>(idle_) <= queue_.size()) StartThreadLocked(wanted_);
            if (live_ != 0) {
                try {
                    queue_.push_back(task);
                    task->done = false;
                    task->refused = false;
                    task->pool = this;
                    queued = true;
                } catch (const std::bad_alloc&) {
                }
            }
        }
    }
    if (queued) work_.notify_one();
    JoinEnded(ended);
    return queued;
}

bool CBlockPool::HasRoom() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !stopping_ && queue_.size() + running_ < MaxQueued();
}

bool CBlockPool::Withdraw(PoolTask* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), task);
    if (queued == queue_.end()) return false;
    queue_.erase(queued);
    return true;
}

PoolTask* CBlockPool::WithdrawOldestOf(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [owner](const PoolTask* task) {
        return task->owner == owner;
    });
    if (queued == queue_.end()) return nullptr;
    PoolTask* task = *queued;
    queue_.erase(queued);
    return task;
}

bool CBlockPool::IsDone(const PoolTask* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return task->done;
}

void CBlockPool::WaitFor(const PoolTask* task) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [task] { return task->done.load(); });
}

int CBlockPool::ThreadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

std::size_t CBlockPool::KeptCompressors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

bool CBlockPool::Stop() {
    if (owner_ != platform::CurrentProcessId()) return false;
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Tasks no thread has taken are handed back: their streams compress them.
        for (PoolTask* task : queue_) {
            task->refused = true;
            task->done = true;
        }
        std::deque<PoolTask*>().swap(queue_);
        workers.swap(workers_);
    }
    work_.notify_all();
    done_.notify_all();
    bool stopped = true;
    for (auto& worker : workers) {
        // A thread that does not stop in time keeps its worker (and the pool): let go, not freed.
        if (!worker->thread.Join()) {
            static_cast<void>(worker.release());
            stopped = false;
        }
    }
    return stopped;
}

}  // namespace velmor
