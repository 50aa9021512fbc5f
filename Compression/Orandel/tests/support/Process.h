// What tests ask of the operating system about their own process: how many threads it runs, and
// loading the library by name. One implementation file per platform.
#pragma once

#include <string>
#include <thread>

namespace velmor::test {

int ThreadsInProcess();

// The thread count to compare against after a test. One thread is started and joined first, so
// that helpers a runtime starts with the first new thread (a sanitizer's, for one) count as well.
inline int ThreadsBeforeTest() {
    std::thread([] {}).join();
    return ThreadsInProcess();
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

}  // namespace velmor::test
