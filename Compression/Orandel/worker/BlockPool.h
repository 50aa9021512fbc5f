// The zlib mode's threads: one pool per process, shared by every stream, whose threads take the
// next block of any stream as soon as they are free.
//
// - Threads. At most as many as the streams ask for (one per usable processor by default, capped
//   at kMaxWorkers). A thread is started when a block is queued and no thread is idle, and ends
//   when it has found no work for kIdleMs: a process whose streams are idle or finished holds no
//   pool thread. Each thread compresses with compressors of its own (CBlockCompressors).
// - Memory. At most MaxQueued() tasks are queued or running at once in the whole process;
//   Submit refuses beyond that, and the stream compresses the block on its own thread instead, so
//   the memory in flight is bounded per process, whatever the number of streams.
// - Compressors. Their working memory (about 350 KiB for a whole block) is lent: to a pool thread
//   while it runs, and to a stream's own thread for one block at a time, so that no stream holds
//   any. Streams' threads borrow at most one set per usable processor at once; a thread beyond
//   that waits for a set to come back (a block's compression, a few milliseconds), since more
//   threads compressing than processors only take turns, and each set holds a block's working
//   memory: a host with many threads holds sets by its processors, not by its threads. Between
//   uses the pool keeps as many sets as its threads may number, and one more, so that streams
//   compressed one after another, and threads started again, find theirs ready; the last thread
//   to end for want of work lets them all go, so an idle process holds none.
// - Order. Tasks are taken in the order they were queued, whichever stream they belong to. A
//   stream that would wait takes its own queued tasks back (Withdraw) and compresses them itself.
// - Gathering buffers. A block's input buffer, when it is a whole one (the most a stream gathers
//   a block in), is kept once the block is compressed, and the next stream that gathers that much
//   takes it instead of memory of its own: a stream fed in small calls (a row of pixels, 16 KiB)
//   then writes its blocks into memory already in use, not into pages the system must fault in
//   afresh for every block. The pool keeps as many as its threads may number, and one more, and
//   lets them go with its compressor sets.
// - Fork. A forked child has the pool's memory but none of its threads. A fork takes the pool's
//   lock first, so the child finds every task either done (its output is used) or untouched (its
//   stream compresses it again), and ForThisProcess gives the child a new pool (the parent's is let
//   go untouched).
// - Unloading. When the library is unloaded (or the process exits) the pool's threads are stopped
//   and joined, so no thread runs code that is about to go away, and the pool is freed. On
//   Windows each thread holds the library loaded instead (platform::ThreadsHoldTheLibrary), since
//   a thread cannot be joined while the library's entry routine runs.
//
// This is the library's one piece of process-wide mutable state: the pool exists to be shared by
// every stream of the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "BlockCompressor.h"
#include "Platform.h"
#include "WorkerThread.h"

namespace velmor {

class CBlockPool;

// One block handed to the pool. The stream that owns it keeps it alive from Submit until it is
// withdrawn or done; until then it belongs to the pool and the thread that runs it.
struct PoolTask {
    BlockJob job;
    // The buffers the job reads from (where the task has one of its own) and writes into; see
    // TrimCompressed. outputRoom is the room the output keeps behind what the job produced.
    std::unique_ptr<Bytef[]> input;
    std::unique_ptr<Bytef[]> output;
    std::size_t outputRoom = 0;
    const void* owner = nullptr;  // the stream; Withdraw takes back its tasks only
    // Guarded by the pool's lock: written by the thread that ran the task, read by the owner once
    // done is seen under the lock (or after WaitFor).
    BlockOutcome outcome;
    // Written under the pool's lock; atomic so that the owner may ask cheaply, without the lock,
    // whether a task is still running, as it does on every call of its host.
    std::atomic<bool> done{false};
    bool refused = false;  // done without being compressed (no memory, or the pool stopped)
    // The input is a whole gathering buffer, which the pool keeps for the next block a stream
    // gathers (TakeKeptInput) rather than freeing it.
    bool keepInput = false;
    // The output buffer is a whole block's, which the pool keeps when the output moves to a buffer
    // of its own size (TakeKeptOutput).
    bool keepOutput = false;
    CBlockPool* pool = nullptr;  // the pool it was queued in, null when never queued
};

// What the thread that compressed `task` (into `produced` bytes) does at once, so that a block
// whose output waits for delivery holds about what it produced: lets go of the input, and moves
// output that fills less than half of its buffer into one of its own size. Where that memory is
// refused, the output stays where it is. A pool thread trims a task under the pool's lock, as it
// marks it done, and a fork waits for that lock: a forked child finds a task of its parent's pool
// either untouched (compressed again from its input) or done. Answers the output buffer it
// replaced where that is a whole block's (keepOutput), for the pool to keep; null where the
// output stayed, or where the buffer was not a whole one and is freed.
std::unique_ptr<Bytef[]> TrimCompressed(PoolTask& task, std::size_t produced);

class CBlockPool {
  public:
    // How long an idle thread waits for work before it ends.
    static constexpr std::uint32_t kIdleMs = 50;

    // This process's pool, made on first use (again in a forked child); null when memory for it
    // is refused.
    static CBlockPool* ForThisProcess();

    // Queues `task`, starting a thread if none is idle and fewer than `threads` run. False when
    // the pool is full or stopped, or no thread exists nor can be started: then the caller
    // compresses the block itself.
    bool Submit(PoolTask* task, int threads);
    // Whether Submit would queue a task now (a hint: another stream may fill the queue first), so
    // that a stream sets no buffer aside for a block the pool would refuse.
    bool HasRoom();
    // Takes back `task` if no thread has taken it yet.
    bool Withdraw(PoolTask* task);
    // Takes back the oldest task of `owner` that no thread has taken yet, or null.
    PoolTask* WithdrawOldestOf(const void* owner);
    bool IsDone(const PoolTask* task);
    void WaitFor(const PoolTask* task);

    // A set of compressors for one block on a stream's own thread, waiting while every set that
    // streams may borrow is out; null when memory is refused. Given back with ReturnCompressors
    // (null included), as CLentCompressors does.
    std::unique_ptr<CBlockCompressors> LendCompressors();
    void ReturnCompressors(std::unique_ptr<CBlockCompressors> compressors);
    // The most sets lent to streams' threads at once.
    static int MaxLentToStreams();

    // A whole gathering buffer a compressed block left, or null.
    std::unique_ptr<Bytef[]> TakeKeptInput();
    // Keeps the input of `task`, a block its stream's own thread compressed, as a pool thread
    // keeps the inputs of those it compressed (when it is a whole gathering buffer).
    void KeepInput(PoolTask& task);
    // A whole output buffer a trimmed block left, or null. KeepOutput keeps `whole`, what
    // TrimCompressed answered on a stream's own thread. Buffers freed and allocated again
    // instead are faulted in afresh, page by page, as the next block's output is written.
    std::unique_ptr<Bytef[]> TakeKeptOutput();
    void KeepOutput(std::unique_ptr<Bytef[]>& whole);

    // Whether `task` was queued in this process's pool (false for one queued before a fork).
    static bool QueuedHere(const PoolTask* task);
    // Threads of the pool that exist now (started and not ended).
    int ThreadCount();
    // Sets of compressors kept for the next use.
    std::size_t KeptCompressors();
    std::size_t MaxQueued() const;

    // Run around a fork: the current pool's lock is held across it.
    static void LockForFork();
    static void UnlockAfterFork();

    // Stops and joins every thread; later tasks are refused. Called as the library unloads. False
    // when a thread did not stop in time (or the pool is another process's): the pool must stay.
    bool Stop();

  private:
    struct Worker;
    CBlockPool();
    static void ThreadBody(void* worker);
    void Run(Worker& worker);
    bool StartThreadLocked(int threads);
    void TakeEndedLocked(std::vector<std::unique_ptr<Worker>>& ended);
    void KeepCompressorsLocked(std::unique_ptr<CBlockCompressors>& compressors);
    // A set kept for the next use, or null.
    std::unique_ptr<CBlockCompressors> TakeKeptLocked();
    static void JoinEnded(std::vector<std::unique_ptr<Worker>>& ended);
    void KeepInputLocked(PoolTask& task);
    void KeepOutputLocked(std::unique_ptr<Bytef[]>& whole);

    const platform::ProcessId owner_;
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable work_;  // a task was queued, or the pool stops
    std::condition_variable done_;  // a task is done
    std::deque<PoolTask*> queue_;
    std::vector<std::unique_ptr<Worker>> workers_;  // running, and ended ones not yet joined
    std::size_t running_ = 0;                       // tasks a thread has taken and not finished
    int idle_ = 0;
    int live_ = 0;
    int wanted_ = 1;  // the most threads a stream has asked for
    bool stopping_ = false;
    std::vector<std::unique_ptr<CBlockCompressors>> kept_;  // lent sets given back
    std::vector<std::unique_ptr<Bytef[]>> keptInputs_;      // whole gathering buffers
    std::vector<std::unique_ptr<Bytef[]>> keptOutputs_;     // whole blocks' output buffers
    int lentToStreams_ = 0;
    std::condition_variable returned_;  // a set lent to a stream came back
};

// A set of compressors lent to a stream's own thread for one block, given back when it goes.
class CLentCompressors {
  public:
    // Without a pool, no set.
    explicit CLentCompressors(CBlockPool* pool)
        : pool_(pool), set_(pool != nullptr ? pool->LendCompressors() : nullptr) {}
    ~CLentCompressors() {
        if (pool_ != nullptr) pool_->ReturnCompressors(std::move(set_));
    }
    CLentCompressors(const CLentCompressors&) = delete;
    CLentCompressors& operator=(const CLentCompressors&) = delete;

    CBlockCompressors* get() const { return set_.get(); }

  private:
    CBlockPool* const pool_;
    std::unique_ptr<CBlockCompressors> set_;
};

}  // namespace velmor
