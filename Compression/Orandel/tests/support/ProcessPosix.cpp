/*
 * Implements the process queries on Linux. Threads are counted as the entries of /proc/self/task,
 * skipping "." and "..". LoadedLibrary wraps dlopen, dlsym and dlclose, and nulls its handle after
 * a failed load or any Unload, so the destructor's call then does nothing.
 */
#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>

#include "support/Process.h"

namespace velmor::test {

void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

int ThreadsInProcess() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

LoadedLibrary::LoadedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // The text from dlerror is copied at once, because a later dl call may replace it.
    if (handle_ == nullptr) error_ = dlerror();
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

void* LoadedLibrary::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool LoadedLibrary::Unload() {
    if (handle_ == nullptr) return false;
    const bool unloaded = dlclose(handle_) == 0;
    handle_ = nullptr;
    return unloaded;
}

}  // namespace velmor::test
