// How a program's path looks on Windows, for the tests that run on every platform.
#pragma once

#include <string>

namespace velmor::setup::testing::paths {

inline const std::string kRoot = "C:\\";  // the top folder of a drive, with its separator
inline constexpr char kSeparator = '\\';
inline const std::string kProgram = "Setup.exe";  // the installer's file name
inline const std::string kFolderWithBlanks = "C:\\Program Files\\Tools\\";
inline const std::string kNetworkFolder = "\\\\server\\share\\x-u\\";
// Slashes separate nothing here: only the backslash does.
inline const std::string kForeignPath = "/opt/velmor/Setup";

}  // namespace velmor::setup::testing::paths
