// Failures of the platform's services, injected on purpose. Only test builds
// (VELMOR_FAULT_INJECTION) can arm them; everywhere else every check is a constant false.
#pragma once

namespace velmor::platform::faults {

#if defined(VELMOR_FAULT_INJECTION)
// Each Arm call makes the n-th following request (counting from 0) fail, and only that one.
void ArmEventFailure(int n);
void ArmThreadFailure(int n);
void Disarm();
bool RefuseEvent();
bool RefuseThread();
#else
inline bool RefuseEvent() { return false; }
inline bool RefuseThread() { return false; }
#endif

}  // namespace velmor::platform::faults
