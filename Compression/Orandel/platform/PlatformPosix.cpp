// POSIX implementation of the platform layer on the C++ standard library's threads.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "FaultInjection.h"
#include "Platform.h"

namespace velmor::platform {

struct Event {
    explicit Event(EventReset r) : reset(r) {}
    const EventReset reset;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;  // guarded by mutex
};

// Shared between the handle and the running thread, so that a handle closed while its thread
// still runs leaves the thread's completion flag valid.
struct ThreadCompletion {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;  // guarded by mutex
};

struct Thread {
    std::thread thread;
    std::shared_ptr<ThreadCompletion> completion;
};

Event* CreateEvent(EventReset reset) {
    if (faults::RefuseEvent()) return nullptr;
    return new (std::nothrow) Event(reset);
}

void SetEvent(Event* event) {
    // Notifying under the lock: a waiter that returns may close the event at once, and must not
    // find this call still using it.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    if (event->reset == EventReset::Manual) {
        event->changed.notify_all();
    } else {
        event->changed.notify_one();
    }
}

void ResetEvent(Event* event) {
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
}

WaitResult WaitForEvent(Event* event, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(event->mutex);
    auto isSignalled = [event] { return event->signalled; };
    if (timeoutMs == kInfinite) {
        event->changed.wait(lock, isSignalled);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return WaitResult::TimedOut;
    }
    if (event->reset == EventReset::Automatic) event->signalled = false;
    return WaitResult::Signalled;
}

WaitResult WaitForAllEvents(Event* const* events, std::size_t count) {
    if (count > kMaxWaitObjects) return WaitResult::Failed;
    // Manual-reset events stay signalled once set, so waiting for each in turn is a wait for all.
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i]->reset != EventReset::Manual) return WaitResult::Failed;
        WaitForEvent(events[i], kInfinite);
    }
    return WaitResult::Signalled;
}

void CloseEvent(Event* event) { delete event; }

Thread* CreateThread(ThreadEntry entry, void* parameter) {
    if (faults::RefuseThread()) return nullptr;
    auto* handle = new (std::nothrow) Thread;
    if (handle == nullptr) return nullptr;
    try {
        handle->completion = std::make_shared<ThreadCompletion>();
        handle->thread = std::thread([entry, parameter, completion = handle->completion] {
            entry(parameter);
            {
                std::lock_guard<std::mutex> lock(completion->mutex);
                completion->finished = true;
            }
            completion->ended.notify_all();
        });
    } catch (const std::exception&) {
        delete handle;
        return nullptr;
    }
    return handle;
}

WaitResult WaitForThread(Thread* thread, std::uint32_t timeoutMs) {
    ThreadCompletion& completion = *thread->completion;
    std::unique_lock<std::mutex> lock(completion.mutex);
    auto isFinished = [&completion] { return completion.finished; };
    if (timeoutMs == kInfinite) {
        completion.ended.wait(lock, isFinished);
        return WaitResult::Signalled;
    }
    return completion.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFinished)
               ? WaitResult::Signalled
               : WaitResult::TimedOut;
}

void CloseThread(Thread* thread) {
    if (thread == nullptr) return;
    bool finished;
    {
        std::lock_guard<std::mutex> lock(thread->completion->mutex);
        finished = thread->completion->finished;
    }
    // A finished thread is joined, so nothing of it outlives the handle; one still running is
    // let go and ends on its own.
    if (finished) {
        thread->thread.join();
    } else {
        thread->thread.detach();
    }
    delete thread;
}

namespace {

int AskProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// A cgroup v2 quota ("200000 100000": two processors' worth) or v1's pair of files; 0 without one.
int CpuQuotaProcessors() {
    long long quota = -1;
    long long period = 0;
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
        char text[32] = {};
        if (std::fscanf(file, "%31s %lld", text, &period) == 2 && std::strcmp(text, "max") != 0)
            quota = std::atoll(text);
        std::fclose(file);
    } else if (std::FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
        if (std::fscanf(q, "%lld", &quota) != 1) quota = -1;
        std::fclose(q);
        if (std::FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
            if (std::fscanf(p, "%lld", &period) != 1) period = 0;
            std::fclose(p);
        }
    }
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<int>(std::max<long long>(1, (quota + period - 1) / period));
}

int AskUsableProcessorCount() {
    int count = AskProcessorCount();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = std::max(1, CPU_COUNT(&set));
#endif
    const int quota = CpuQuotaProcessors();
    if (quota > 0) count = std::min(count, quota);
    return count;
}

// A count that costs system calls and file reads to ask for, while streams ask for it as they
// start: it is asked at first use, again in a forked child, and again once kRefreshAfter has
// passed, so a changed affinity mask or CPU quota is followed within seconds. Reading the clock
// costs no system call.
class CCachedCount {
  public:
    explicit CCachedCount(int (*ask)()) : ask_(ask) {}

    int Get() {
        const std::int64_t now = Now();
        const std::int64_t askedAt = askedAt_.load(std::memory_order_acquire);
        if (askedAt != kNever && now - askedAt < kRefreshAfter) {
            return value_.load(std::memory_order_relaxed);
        }
        // Threads that find it stale at once may each ask; they store the same answer.
        const int value = ask_();
        value_.store(value, std::memory_order_relaxed);
        askedAt_.store(now, std::memory_order_release);
        return value;
    }
    void Forget() { askedAt_.store(kNever, std::memory_order_release); }

  private:
    static constexpr std::int64_t kNever = INT64_MIN;
    static constexpr std::int64_t kRefreshAfter =
        std::chrono::nanoseconds(std::chrono::seconds(5)).count();
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    int (*const ask_)();
    std::atomic<int> value_{0};
    std::atomic<std::int64_t> askedAt_{kNever};
};

// Process-wide facts, kept so that no stream asks the kernel for them: the processor counts and
// the process id, which the fork checks compare on every call of a host (glibc asks the kernel on
// every getpid). A forked child forgets them in its fork handler. A process cloned without
// fork()'s handlers (a raw clone system call) is not seen as a new process.
CCachedCount processorCount(&AskProcessorCount);
CCachedCount usableProcessorCount(&AskUsableProcessorCount);
std::atomic<pid_t> recordedProcessId{0};

void ForgetProcessFacts() {
    processorCount.Forget();
    usableProcessorCount.Forget();
    recordedProcessId.store(0, std::memory_order_relaxed);
}

// Registered as the library loads. glibc drops the handler again when the library is unloaded.
const bool forkHandlerRegistered = [] {
    RunAroundFork(nullptr, nullptr, &ForgetProcessFacts);
    return true;
}();

}  // namespace

bool ThreadsHoldTheLibrary() { return false; }

int ProcessorCount() { return processorCount.Get(); }

int UsableProcessorCount() { return usableProcessorCount.Get(); }

ProcessId CurrentProcessId() {
    static_cast<void>(forkHandlerRegistered);
    pid_t id = recordedProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = getpid();
        recordedProcessId.store(id, std::memory_order_relaxed);
    }
    return static_cast<ProcessId>(id);
}

void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

bool ReadEnvironment(const char* name, std::string* value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    *value = text;
    return true;
}

namespace {
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

namespace {
bool LibraryIsNamedInPreload() {
    std::string preload;
    if (!ReadEnvironment("LD_PRELOAD", &preload)) return false;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&LibraryIsNamedInPreload), &self) == 0 ||
        self.dli_fname == nullptr) {
        return false;
    }
    const std::string selfPath = self.dli_fname;
    const std::string selfReal = RealPath(selfPath);
    // The dynamic loader splits LD_PRELOAD at spaces and colons; an entry without a slash is
    // searched for, so it matches by name.
    std::size_t start = 0;
    while (start <= preload.size()) {
        std::size_t end = preload.find_first_of(": ", start);
        if (end == std::string::npos) end = preload.size();
        const std::string entry = preload.substr(start, end - start);
        if (!entry.empty()) {
            if (entry.find('/') == std::string::npos
                    ? entry == BaseName(selfPath)
                    : (!selfReal.empty() && RealPath(entry) == selfReal)) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}
}  // namespace

bool LibraryWasPreloaded() {
    // How the library came into the process does not change while it is loaded; the answer is
    // taken once, since every stream's initialisation asks and the test costs system calls.
    static const bool preloaded = LibraryIsNamedInPreload();
    return preloaded;
}

void ReportToStandardError(const std::string& line) {
    const std::string text = line + "\n";
    // One write, so that lines of several threads or processes do not interleave.
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(written);
}

}  // namespace velmor::platform

namespace velmor::platform {
int GzipOperatingSystemCode() { return 3; }  // Unix
}  // namespace velmor::platform
