// One thread's life, for every thread the library starts: the per-call layout's workers and the
// zlib mode's block pool both start, stop and give up their threads here, so the rules are stated
// once:
//
// - Start runs `body(context)` on a new thread that holds its own reference to the context, so a
//   thread that outlives its owner (a timed-out stop) never touches freed memory.
// - Join waits, up to a time limit, for the body to return after the owner has asked it to (by a
//   signal of the owner's own); a thread that does not return in time is let go and ends on its
//   own.
// - After fork() the child has the owner's memory but not the thread: InThisProcess is false there,
//   and Abandon lets the handle go without touching it (its locks may be held by threads that do
//   not exist in the child): a small, deliberate leak.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform.h"

namespace velmor {

// The most threads one stream may ask for: one wait for a per-call batch covers at most this many
// events, and the zlib mode's pool is capped alike.
constexpr int kMaxWorkers = static_cast<int>(platform::kMaxWaitObjects);

class CWorkerThread {
  public:
    // How long a stop waits for a thread before letting it go.
    static constexpr std::uint32_t kStopTimeoutMs = 5000;

    CWorkerThread() = default;
    // A thread still running is let go, as by a timed-out Join.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts body(context.get()) on a new thread. False when the platform refuses (nothing runs).
    // REQUIRES: no thread started, or the last one joined or abandoned.
    bool Start(std::shared_ptr<void> context, void (*body)(void*));
    bool Started() const { return thread_ != nullptr; }
    // Whether the thread exists in this process (false in a forked child, or before Start).
    bool InThisProcess() const;
    // Waits up to timeoutMs (the fault hooks may shorten it) for the body to return. True when it
    // did: the thread is joined. False: it is let go, and keeps its context alive until it ends.
    // REQUIRES: InThisProcess(), and the body has been asked to return.
    bool Join(std::uint32_t timeoutMs = kStopTimeoutMs);
    // A forked child's thread: forgets it without touching its handle.
    void Abandon();

  private:
    struct Launch;
    static unsigned Entry(void* launch);

    platform::UniqueThread thread_;
    platform::ProcessId owner_ = 0;  // the process the thread was started in
};

}  // namespace velmor
