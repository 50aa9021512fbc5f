// Test-build countdowns behind the injected failures.
#include "FaultInjection.h"

#if defined(VELMOR_FAULT_INJECTION)
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace velmor::faults {
namespace {
// -1 when disarmed; otherwise the number of requests still to grant before one is refused.
std::atomic<int> eventCountdown{-1};
std::atomic<int> threadCountdown{-1};
std::atomic<int> allocationCountdown{-1};

// Held stopping threads: guarded by holdMutex.
std::mutex holdMutex;
std::condition_variable holdReleased;
bool holding = false;
std::uint32_t heldStopTimeoutMs = 0;

// Each call takes one step off a non-negative countdown and refuses only the call that moves it
// from 0 to -1, which also leaves it disarmed. When the exchange fails, `left` is reloaded, so
// concurrent callers each take a distinct value. Example: arming with 2 lets the calls seeing 2
// and 1 pass and refuses the one seeing 0.
bool Consume(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left >= 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}
}  // namespace

// A plain store, so arming again replaces any countdown still pending.
void ArmEventFailure(int n) { eventCountdown = n; }
void ArmThreadFailure(int n) { threadCountdown = n; }
void ArmAllocationFailure(int n) { allocationCountdown = n; }
void Disarm() {
    eventCountdown = -1;
    threadCountdown = -1;
    allocationCountdown = -1;
}
bool RefuseEvent() { return Consume(eventCountdown); }
bool RefuseThread() { return Consume(threadCountdown); }
bool RefuseAllocation() { return Consume(allocationCountdown); }

namespace {
// The opaque pointer is ignored. An allocation that is not refused is zero-filled by calloc.
voidpf AllocateOrRefuse(voidpf, uInt items, uInt size) {
    return RefuseAllocation() ? Z_NULL : std::calloc(items, size);
}
void Free(voidpf, voidpf address) { std::free(address); }
}  // namespace

void UseRefusingAllocator(z_stream& stream) {
    stream.zalloc = &AllocateOrRefuse;
    stream.zfree = &Free;
}

// Sets the flag and the timeout together under the lock, so StopTimeout never sees one without the
// other.
void HoldStoppingThreads(std::uint32_t stopTimeoutMs) {
    std::lock_guard<std::mutex> lock(holdMutex);
    holding = true;
    heldStopTimeoutMs = stopTimeoutMs;
}

void ReleaseStoppingThreads() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holding = false;
    holdReleased.notify_all();
}

// Returns at once when nothing is held; otherwise blocks until ReleaseStoppingThreads clears the
// flag. The predicate also covers spurious wakeups.
void OnThreadStopping() {
    std::unique_lock<std::mutex> lock(holdMutex);
    holdReleased.wait(lock, [] { return !holding; });
}

// While threads are held, the engine's wait uses the short held timeout so that it runs out.
std::uint32_t StopTimeout(std::uint32_t normal) {
    std::lock_guard<std::mutex> lock(holdMutex);
    return holding ? heldStopTimeoutMs : normal;
}

}  // namespace velmor::faults
#endif
