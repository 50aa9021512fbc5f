// Where the running program lies. The body is the platform's (record/<platform>/ModulePath.cpp).
#pragma once

#include <string>

namespace velmor::setup {

// A loaded module as the platform names it (a handle from the dynamic loader).
using ModuleHandle = void*;

// The character that ends a folder name in a path on this platform; only this one counts.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The full path of `module`'s file, of the running program's executable when `module` is null;
// empty when the system cannot tell or the path does not fit in 2047 characters.
std::string GetModulePath(ModuleHandle module = nullptr);

}  // namespace velmor::setup
