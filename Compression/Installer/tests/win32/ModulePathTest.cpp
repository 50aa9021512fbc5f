/*
 * Checks that GetModulePath gives the full path of the running test program by default and of a
 * loaded library when handed its handle. It also checks that a CSetup on a store under a private
 * registry key takes its Directory from that same path. Paths are lowered before a suffix match,
 * so the check ignores the case Windows reports the names in.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "CSetup.h"
#include "ModulePath.h"
#include "win32/PrivateKey.h"
#include "win32/Win32RegistryStore.h"

namespace velmor::setup {
namespace {

// Each char goes through unsigned char before tolower, because a negative char value would be
// undefined for it.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The size test runs first, so the offset text.size() - end.size() cannot wrap around when end is
// longer.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(GetModulePath, NamesTheRunningProgramsFile) {
    const std::string path = GetModulePath();
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;  // a full path with a drive
    EXPECT_TRUE(EndsWith(Lower(path), "\\setup_record_test.exe")) << path;
    EXPECT_NE(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    // GetModuleHandleA(nullptr) names the executable, so passing it explicitly must give the same
    // path as the default call.
    EXPECT_EQ(GetModulePath(::GetModuleHandleA(nullptr)), path);
}

TEST(GetModulePath, NamesALoadedLibrarysFile) {
    const std::string path = GetModulePath(::GetModuleHandleA("kernel32.dll"));
    EXPECT_TRUE(EndsWith(Lower(path), "\\kernel32.dll")) << path;
}

TEST(GetModulePath, GivesTheRecordThisProgramsFolder) {
    testing::PrivateKey key;
    Win32RegistryStore store(HKEY_CURRENT_USER, key.Path());
    const CSetup setup(store);
    const std::string path = GetModulePath();
    // The folder keeps its trailing backslash. For "C:\t\x.exe", rfind gives 4 and substr(0, 5) is
    // "C:\t\".
    EXPECT_EQ(setup.Directory, path.substr(0, path.rfind('\\') + 1));
}

}  // namespace
}  // namespace velmor::setup
