// Module paths on Windows, from the loader's own record of each module's file.
#include "ModulePath.h"

#include <windows.h>

namespace velmor::setup {
namespace {

constexpr DWORD kPathBufferSize = 2048;  // room for 2047 characters and a terminating zero

}  // namespace

std::string GetModulePath(ModuleHandle module) {
    char buffer[kPathBufferSize];
    const DWORD length =
        ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, kPathBufferSize - 1);
    // A result that fills the whole capacity may have been cut short: report no path then.
    if (length == 0 || length >= kPathBufferSize - 1) return {};
    return std::string(buffer, length);
}

}  // namespace velmor::setup
