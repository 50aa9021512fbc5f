// Win32 implementation of the platform layer on the kernel's own events, waits and threads.
//
// Event* and Thread* carry the kernel's HANDLE itself: the structs are never defined here, so a
// pointer of either type is only ever converted back to its HANDLE, never dereferenced.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// <windows.h> maps this name onto CreateEventA or CreateEventW; here it names the layer's function.
#undef CreateEvent

#include <array>
#include <new>
#include <string>

#include "FaultInjection.h"
#include "Platform.h"

namespace velmor::platform {
namespace {

static_assert(kInfinite == INFINITE, "kInfinite must be the kernel's own unlimited wait");
static_assert(kMaxWaitObjects == MAXIMUM_WAIT_OBJECTS, "one wait covers at most 64 handles");

HANDLE HandleOf(Event* event) { return static_cast<HANDLE>(event); }
HANDLE HandleOf(Thread* thread) { return static_cast<HANDLE>(thread); }

WaitResult ResultOf(DWORD wait) {
    if (wait == WAIT_OBJECT_0) return WaitResult::Signalled;
    if (wait == WAIT_TIMEOUT) return WaitResult::TimedOut;
    return WaitResult::Failed;
}

// A thread procedure has the kernel's calling convention (stdcall on 32-bit Windows), which a
// ThreadEntry need not have; the thread starts here and calls the entry with its parameter.
struct ThreadStart {
    ThreadEntry entry;
    void* parameter;
    HMODULE module;  // this module, held loaded for as long as the thread runs
};

DWORD WINAPI RunThread(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    const DWORD result = start.entry(start.parameter);
    // Lets go of the module and ends in one step, so the code the thread returns through is never
    // unloaded under it.
    if (start.module != nullptr) ::FreeLibraryAndExitThread(start.module, result);
    return result;
}

}  // namespace

Event* CreateEvent(EventReset reset) {
    if (faults::RefuseEvent()) return nullptr;
    // Unnamed, default security, not signalled; null when the system refuses.
    HANDLE event =
        ::CreateEventA(nullptr, reset == EventReset::Manual ? TRUE : FALSE, FALSE, nullptr);
    return static_cast<Event*>(event);
}

void SetEvent(Event* event) { ::SetEvent(HandleOf(event)); }

void ResetEvent(Event* event) { ::ResetEvent(HandleOf(event)); }

WaitResult WaitForEvent(Event* event, std::uint32_t timeoutMs) {
    return ResultOf(::WaitForSingleObject(HandleOf(event), timeoutMs));
}

WaitResult WaitForAllEvents(Event* const* events, std::size_t count) {
    if (count > kMaxWaitObjects) return WaitResult::Failed;
    // The kernel refuses a wait on no handles; with nothing to wait for, the wait is over.
    if (count == 0) return WaitResult::Signalled;
    std::array<HANDLE, kMaxWaitObjects> handles;
    for (std::size_t i = 0; i < count; ++i) handles[i] = HandleOf(events[i]);
    const DWORD wait =
        ::WaitForMultipleObjects(static_cast<DWORD>(count), handles.data(), TRUE, INFINITE);
    // Waiting for all, any of the WAIT_OBJECT_0 + i results means every handle was signalled.
    return wait < WAIT_OBJECT_0 + count ? WaitResult::Signalled : WaitResult::Failed;
}

void CloseEvent(Event* event) {
    if (event != nullptr) ::CloseHandle(HandleOf(event));
}

Thread* CreateThread(ThreadEntry entry, void* parameter) {
    if (faults::RefuseThread()) return nullptr;
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&RunThread), &module);
    auto* start = new (std::nothrow) ThreadStart{entry, parameter, module};
    if (start == nullptr) {
        if (module != nullptr) ::FreeLibrary(module);
        return nullptr;
    }
    // Default security and stack size, running at once; the thread's identifier is not needed.
    HANDLE thread = ::CreateThread(nullptr, 0, &RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        if (module != nullptr) ::FreeLibrary(module);
        delete start;
        return nullptr;
    }
    return static_cast<Thread*>(thread);
}

WaitResult WaitForThread(Thread* thread, std::uint32_t timeoutMs) {
    return ResultOf(::WaitForSingleObject(HandleOf(thread), timeoutMs));
}

// Closing the handle of a running thread leaves it running; the kernel frees the thread when it
// ends.
void CloseThread(Thread* thread) {
    if (thread != nullptr) ::CloseHandle(HandleOf(thread));
}

int ProcessorCount() {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    return static_cast<int>(system.dwNumberOfProcessors);
}

bool ThreadsHoldTheLibrary() { return true; }

int UsableProcessorCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0) {
        return ProcessorCount();
    }
    int count = 0;
    for (; processMask != 0; processMask &= processMask - 1) ++count;
    return count;
}

ProcessId CurrentProcessId() { return GetCurrentProcessId(); }

void RunAroundFork(void (*)(), void (*)(), void (*)()) {}

bool ReadEnvironment(const char* name, std::string* value) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return false;
    std::string text(needed, '\0');
    const DWORD length = GetEnvironmentVariableA(name, &text[0], needed);
    if (length >= needed) return false;
    text.resize(length);
    *value = text;
    return true;
}

// Windows has no preloading: a program that uses the library links it or loads it by name.
bool LibraryWasPreloaded() { return false; }

void ReportToStandardError(const std::string& line) {
    const std::string text = line + "\n";
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(standardError, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace velmor::platform

namespace velmor::platform {
int GzipOperatingSystemCode() { return 10; }  // Windows (zlib's OS_CODE for Win32)
}  // namespace velmor::platform
