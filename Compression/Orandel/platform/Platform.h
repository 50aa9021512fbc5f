// The operating-system services the library needs, in one small vocabulary: unnamed events, one
// wait for all of several events, threads that can be waited for with a time limit, and the
// processor count. Each platform has one implementation file, chosen by the build; no other file of
// the library includes an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmor::platform {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The most events one WaitForAllEvents call covers (the Win32 wait's own limit).
constexpr std::size_t kMaxWaitObjects = 64;

enum class WaitResult { Signalled, TimedOut, Failed };

enum class EventReset {
    Automatic,  // a wait that sees the event signalled also resets it
    Manual,     // stays signalled until ResetEvent
};

struct Event;
struct Thread;

// Returns null when the system refuses.
Event* CreateEvent(EventReset reset);
void SetEvent(Event* event);
void ResetEvent(Event* event);
WaitResult WaitForEvent(Event* event, std::uint32_t timeoutMs);
// Waits with no time limit until every one of `count` manual-reset events is signalled.
// REQUIRES: count <= kMaxWaitObjects.
WaitResult WaitForAllEvents(Event* const* events, std::size_t count);
void CloseEvent(Event* event);

using ThreadEntry = unsigned (*)(void* parameter);

// Starts a thread running entry(parameter) at once. Returns null when the system refuses.
Thread* CreateThread(ThreadEntry entry, void* parameter);
// Signalled once the thread's entry function has returned.
WaitResult WaitForThread(Thread* thread, std::uint32_t timeoutMs);
// Whether a thread holds the library loaded while it runs (Windows: unloading never waits for, nor
// pulls the code from under, a thread; one that owns the last hold unloads the library as it
// ends). Where it does not, the library must stop its threads as it is unloaded.
bool ThreadsHoldTheLibrary();
// Releases the handle. A thread that is still running goes on and releases its own resources when
// it ends; the caller must keep whatever the thread touches alive until then.
void CloseThread(Thread* thread);

// The number of processors the system reports.
int ProcessorCount();
// The processors this process may actually run on: its affinity mask, further limited by a
// container's CPU quota where one is set. At least 1.
// Both counts are asked of the system once per process (again in a forked child) and again at
// most every few seconds, so that starting a stream costs no system call.
int UsableProcessorCount();

// Identifies the running process; a forked child has an identity of its own. Asked of the system
// once per process, so that it costs no system call.
using ProcessId = std::uint64_t;
ProcessId CurrentProcessId();

// Registers functions that a fork runs: `prepare` in the forking thread before it, `parent` and
// `child` after it in each process. Where processes do not fork (Windows), nothing is registered.
void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

// The value of an environment variable; false when it is not set.
bool ReadEnvironment(const char* name, std::string* value);
// Whether the library was preloaded into the process (LD_PRELOAD names it) rather than linked or
// loaded by name by the program itself.
bool LibraryWasPreloaded();
// Writes one line of text, followed by a newline, to the process's standard error.
void ReportToStandardError(const std::string& line);

struct EventCloser {
    void operator()(Event* event) const { CloseEvent(event); }
};
struct ThreadCloser {
    void operator()(Thread* thread) const { CloseThread(thread); }
};
using UniqueEvent = std::unique_ptr<Event, EventCloser>;
using UniqueThread = std::unique_ptr<Thread, ThreadCloser>;

}  // namespace velmor::platform

namespace velmor::platform {
// The operating-system code that zlib writes into a gzip header on this platform.
int GzipOperatingSystemCode();
}  // namespace velmor::platform
