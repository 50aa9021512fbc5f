// What tests ask of the operating system about their own process: how many threads it runs, and
// loading the library by name. One implementation file per platform.
#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace velmor::test {

int ThreadsInProcess();

// Sets an environment variable of this process, replacing any value it has.
void SetEnvironment(const char* name, const char* value);

// Waits that end on a condition: the bound only stops a hang, far above what any load takes.
constexpr std::chrono::seconds kSettleBound{120};

// The thread count to compare against after a test. One thread is started and joined first, so
// that helpers a runtime starts with the first new thread (a sanitizer's, for one) count as well;
// then the count must hold still for 300 ms, six times the time a pool thread of an earlier test
// waits for work before it ends, so that such threads are gone.
inline int ThreadsBeforeTest() {
    std::thread([] {}).join();
    const auto bound = std::chrono::steady_clock::now() + kSettleBound;
    const auto quietFor = std::chrono::milliseconds(300);
    int count = ThreadsInProcess();
    auto still = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - still < quietFor &&
           std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = ThreadsInProcess();
        if (now != count) still = std::chrono::steady_clock::now();
        count = now;
    }
    return count;
}

class LoadedLibrary {
  public:
    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    std::string Error() const { return error_; }
    void* Symbol(const char* name) const;
    // Unloads the library; true on success.
    bool Unload();

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// The thread count once it reaches `expected`, or at the bound. A joined thread can still be
// listed for a moment after the join returns, and a pool thread ends only once idle.
inline int ThreadsSettledAt(int expected) {
    const auto bound = std::chrono::steady_clock::now() + kSettleBound;
    while (ThreadsInProcess() != expected && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ThreadsInProcess();
}

}  // namespace velmor::test
