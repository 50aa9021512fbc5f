// What tests ask of the operating system about their own process: how many threads it runs, and
// loading the library by name. One implementation file per platform.
#pragma once

#include <string>

namespace velmor::test {

int ThreadsInProcess();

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
