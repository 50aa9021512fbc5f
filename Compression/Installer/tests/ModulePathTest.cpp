/*
 * Checks that GetModulePath with no argument gives the absolute path of the existing test
 * executable, and that given a dlopen handle it names that module's file.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ModulePath.h"

namespace velmor::setup {
namespace {

namespace fs = std::filesystem;

TEST(GetModulePath, NamesTheRunningProgramsFile) {
    const std::string path = GetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_EQ(fs::path(path).filename(), "setup_record_test");
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(GetModulePath, NamesALoadedLibrarysFile) {
    // RTLD_NOLOAD returns a handle only if libc is already mapped, so this finds the loaded copy
    // instead of loading one.
    void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const std::string path = GetModulePath(library);
    EXPECT_EQ(fs::path(path).filename(), "libc.so.6");
    EXPECT_TRUE(fs::exists(path));
    ::dlclose(library);

    // A null name yields the main program's handle, so both overloads must agree.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModulePath(program), GetModulePath());
}

}  // namespace
}  // namespace velmor::setup
