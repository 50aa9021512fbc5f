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

// The thread count to compare against after a test. One thread is started and joined first, so
// that helpers a runtime starts with the first new thread (a sanitizer's, for one) count as well;
// then the count must hold still for 150 ms, so that pool threads of earlier tests (which end
// after 50 ms without work) are gone.
inline int ThreadsBeforeTest() {
    std::thread([] {}).join();
    int count = ThreadsInProcess();
    for (int quiet = 0, poll = 0; quiet < 30 && poll < 600; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = ThreadsInProcess();
        quiet = now == count ? quiet + 1 : 0;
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

// The thread count once it reaches `expected`, or after a generous bound. A joined thread can
// still be listed for a moment after the join returns.
inline int ThreadsSettledAt(int expected) {
    for (int poll = 0; poll < 1000 && ThreadsInProcess() != expected; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ThreadsInProcess();
}

}  // namespace velmor::test
