// Worker threads that take jobs from one queue, whichever thread is free first, so that jobs of
// uneven cost keep every thread busy. Each thread compresses on a raw zlib stream of its own (a
// CCompressionWorker lane run on the pool's thread).
//
// Calling order, on the owner's thread: Start once; then Submit tasks and, for each, Withdraw it
// (to run it elsewhere) or wait until it is done; the destructor stops and joins the threads. A
// task belongs to the pool from Submit until it is withdrawn or done; only then may the owner
// read its result or free it.
//
// After fork() the child has the pool's memory but not its threads (Alive is false there): the
// owner lets go of such a pool without destroying it and starts a new one.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "CompressionWorker.h"
#include "Platform.h"

namespace velmor {

class CJobPool {
  public:
    struct Task {
        Job job;
        JobResult result;   // written by the thread that ran the job, before `done`
        bool done = false;  // guarded by the pool's mutex
    };

    CJobPool() = default;
    ~CJobPool();
    CJobPool(const CJobPool&) = delete;
    CJobPool& operator=(const CJobPool&) = delete;

    // Starts up to `threads` threads with streams of these parameters (CCompressionWorker::Init);
    // answers how many started.
    int Start(int threads, int level, int method, int rawWindowBits, int memLevel, int strategy,
              const char* version, int streamSize, layout::Wrapper wrapper);
    bool Alive() const;

    void Submit(Task* task);
    // Takes back a task no thread has taken yet; false when one has (it then completes).
    bool Withdraw(Task* task);
    // Takes back the oldest task no thread has taken yet, or null.
    Task* WithdrawOldest();
    bool IsDone(const Task* task);
    void WaitFor(const Task* task);

  private:
    struct Lane {
        CJobPool* pool;
        CCompressionWorker worker;  // without a thread of its own: runs on the pool's thread
        platform::UniqueThread thread;
    };
    static unsigned ThreadEntry(void* lane);
    void Run(Lane& lane);

    std::vector<std::unique_ptr<Lane>> lanes_;
    platform::ProcessId owner_ = 0;

    // Shared with the threads, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable work_;  // a task was queued, or the pool stops
    std::condition_variable done_;  // a task is done
    std::deque<Task*> queue_;
    bool stopping_ = false;
};

}  // namespace velmor
