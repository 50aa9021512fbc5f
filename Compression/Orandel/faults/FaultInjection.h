// Failures injected on purpose: events and threads the platform refuses, zlib allocations that
// fail, and worker threads that do not stop in time. Only test builds (VELMOR_FAULT_INJECTION,
// which link FaultInjection.cpp) can arm them; everywhere else every check is a constant false.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace velmor::faults {

#if defined(VELMOR_FAULT_INJECTION)
// Each Arm call makes the n-th following request (counting from 0) fail, and only that one.
void ArmEventFailure(int n);
void ArmThreadFailure(int n);
void ArmAllocationFailure(int n);  // zlib's allocations for the workers' streams
void Disarm();
bool RefuseEvent();
bool RefuseThread();
bool RefuseAllocation();
// Gives a worker's zlib stream an allocator that refuses when ArmAllocationFailure says so.
void UseRefusingAllocator(z_stream& stream);

// A worker thread that has been told to stop waits until ReleaseStoppingThreads, so that the
// engine's wait for it runs out; the wait lasts `stopTimeoutMs` instead of the real time limit.
void HoldStoppingThreads(std::uint32_t stopTimeoutMs);
void ReleaseStoppingThreads();
void OnThreadStopping();
std::uint32_t StopTimeout(std::uint32_t normal);
#else
inline bool RefuseEvent() { return false; }
inline bool RefuseThread() { return false; }
inline void UseRefusingAllocator(z_stream&) {}
inline void OnThreadStopping() {}
inline std::uint32_t StopTimeout(std::uint32_t normal) { return normal; }
#endif

}  // namespace velmor::faults
