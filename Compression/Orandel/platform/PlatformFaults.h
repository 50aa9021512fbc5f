// Failures of the platform's services, injected on purpose. Only test builds
// (VELMOR_FAULT_INJECTION) can arm them; everywhere else every check is a constant false.
#pragma once

#include <cstdint>

namespace velmor::platform::faults {

#if defined(VELMOR_FAULT_INJECTION)
// Each Arm call makes the n-th following request (counting from 0) fail, and only that one.
void ArmEventFailure(int n);
void ArmThreadFailure(int n);
void ArmAllocationFailure(int n);  // zlib's allocations for the workers' streams
void Disarm();
bool RefuseEvent();
bool RefuseThread();
bool RefuseAllocation();

// A worker thread that has been told to stop waits until ReleaseStoppingThreads, so that the
// engine's wait for it runs out; the wait lasts `stopTimeoutMs` instead of the real time limit.
void HoldStoppingThreads(std::uint32_t stopTimeoutMs);
void ReleaseStoppingThreads();
void OnThreadStopping();
std::uint32_t StopTimeout(std::uint32_t normal);
#else
inline bool RefuseEvent() { return false; }
inline bool RefuseThread() { return false; }
inline void OnThreadStopping() {}
inline std::uint32_t StopTimeout(std::uint32_t normal) { return normal; }
#endif

}  // namespace velmor::platform::faults
