#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <tlhelp32.h> needs the declarations of <windows.h>.
#include <tlhelp32.h>

#include <string>

#include "support/Process.h"

namespace velmor::test {

namespace {

std::string LastErrorText(const char* what) {
    return std::string(what) + " failed with error " + std::to_string(::GetLastError());
}

}  // namespace

// The library reads its settings with GetEnvironmentVariableA, which sees what this sets.
void SetEnvironment(const char* name, const char* value) { ::SetEnvironmentVariableA(name, value); }

int ThreadsInProcess() {
    // The snapshot lists the threads of every process; only this process's are counted.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == self;
    }
    ::CloseHandle(snapshot);
    return count;
}

LoadedLibrary::LoadedLibrary(const std::string& path) : handle_(::LoadLibraryA(path.c_str())) {
    if (handle_ == nullptr) error_ = LastErrorText("LoadLibraryA");
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

void* LoadedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool LoadedLibrary::Unload() {
    if (handle_ == nullptr) return false;
    const bool unloaded = ::FreeLibrary(static_cast<HMODULE>(handle_)) != FALSE;
    handle_ = nullptr;
    return unloaded;
}

}  // namespace velmor::test
