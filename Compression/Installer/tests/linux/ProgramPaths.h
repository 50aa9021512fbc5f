// How a program's path looks on Linux, for the tests that run on every platform.
#pragma once

#include <string>

namespace velmor::setup::testing::paths {

inline const std::string kRoot = "/";  // the top folder, with its separator
inline constexpr char kSeparator = '/';
inline const std::string kProgram = "Setup";  // the installer's file name
inline const std::string kFolderWithBlanks = "/opt/Program Files/Velmor Tools/";
inline const std::string kNetworkFolder = "//server/share/x-u/";
// Backslashes separate nothing here: the whole path is a file name.
inline const std::string kForeignPath = "C:\\Tools\\Setup.exe";

}  // namespace velmor::setup::testing::paths
