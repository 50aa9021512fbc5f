/*
 * Runs a fixed set of threads, each owning one thread-less CCompressionWorker, and all pulling
 * Task pointers from one mutex-guarded deque. Submit queues a task and wakes one thread. Run pops
 * a task, compresses it on its own worker, copies the result and then sets done under the mutex.
 * IsDone and WaitFor therefore see done only after the result is complete. Withdraw succeeds only
 * while a task is still queued.
 */
#include "JobPool.h"

#include <algorithm>

namespace velmor {

CJobPool::~CJobPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting stopping_ under the mutex keeps a thread from missing the wakeup between its
        // predicate check and its wait.
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& lane : lanes_) {
        if (lane->thread) platform::WaitForThread(lane->thread.get(), platform::kInfinite);
        lane->thread.reset();
        // End runs only after the lane's thread is joined, so no job is still using the stream.
        lane->worker.End();
    }
}

int CJobPool::Start(int threads, int level, int method, int rawWindowBits, int memLevel,
                    int strategy, const char* version, int streamSize, layout::Wrapper wrapper) {
    owner_ = platform::CurrentProcessId();
    for (int i = 0; i < threads; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->pool = this;
        // Workers get no thread of their own (the false argument); the pool's thread runs their
        // jobs. Start stops at the first failure and keeps the lanes already started.
        if (lane->worker.Init(level, method, rawWindowBits, memLevel, strategy, version, streamSize,
                              wrapper, false) != Z_OK) {
            break;
        }
        lane->thread.reset(platform::CreateThread(&CJobPool::ThreadEntry, lane.get()));
        if (!lane->thread) break;
        lanes_.push_back(std::move(lane));
    }
    return static_cast<int>(lanes_.size());
}

bool CJobPool::Alive() const { return !lanes_.empty() && owner_ == platform::CurrentProcessId(); }

unsigned CJobPool::ThreadEntry(void* lane) {
    auto* self = static_cast<Lane*>(lane);
    self->pool->Run(*self);
    return 0;
}

void CJobPool::Run(Lane& lane) {
    for (;;) {
        Task* task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over queued work: tasks still in the queue are never run.
            if (stopping_) return;
            task = queue_.front();
            queue_.pop_front();
        }
        lane.worker.RunJobHere(task->job);
        // The copy happens outside the lock, but before done is set.
        task->result = lane.worker.Result();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task->done = true;
        }
        done_.notify_all();
    }
}

void CJobPool::Submit(Task* task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task->done = false;
        queue_.push_back(task);
    }
    work_.notify_one();
}

bool CJobPool::Withdraw(Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), task);
    if (queued == queue_.end()) return false;
    queue_.erase(queued);
    return true;
}

CJobPool::Task* CJobPool::WithdrawOldest() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return nullptr;
    Task* task = queue_.front();
    queue_.pop_front();
    return task;
}

bool CJobPool::IsDone(const Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return task->done;
}

void CJobPool::WaitFor(const Task* task) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [task] { return task->done; });
}

}  // namespace velmor
