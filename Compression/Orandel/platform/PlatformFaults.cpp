// Test-build countdowns behind the platform's injected failures.
#include "platform/PlatformFaults.h"

#if defined(VELMOR_FAULT_INJECTION)
#include <atomic>

namespace velmor::platform::faults {
namespace {
// -1 when disarmed; otherwise the number of requests still to grant before one is refused.
std::atomic<int> eventCountdown{-1};
std::atomic<int> threadCountdown{-1};

bool Consume(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left >= 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}
}  // namespace

void ArmEventFailure(int n) { eventCountdown = n; }
void ArmThreadFailure(int n) { threadCountdown = n; }
void Disarm() {
    eventCountdown = -1;
    threadCountdown = -1;
}
bool RefuseEvent() { return Consume(eventCountdown); }
bool RefuseThread() { return Consume(threadCountdown); }

}  // namespace velmor::platform::faults
#endif
