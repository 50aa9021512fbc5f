// The uninstall entry in the Linux file store: how it lies on disk, and file permissions that
// keep the installer from writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CSetup.h"
#include "TempFolder.h"
#include "Unprivileged.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup {
namespace {

using testing::RunUnprivileged;
using testing::TempFolder;

// Backslash-separated components, which the file store lays out as nested folders (see the folder
// path below).
const std::string kEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5";

// Appends the terminating zero that REG_SZ data carries after its text.
std::string Sz(const std::string& text) { return text + '\0'; }

TEST(CSetupFileStore, StoresTheEntryAsOneFolderWithTwoValueFiles) {
    TempFolder temp;
    FileRegistryStore store(temp / "HKEY_LOCAL_MACHINE");
    CSetup setup(store, "/opt/velmor/Setup");
    ASSERT_TRUE(setup.Install());
    const std::string folder =
        store.Root() + "/Software/Microsoft/Windows/CurrentVersion/Uninstall/Velmor 1.5";
    std::ifstream file(folder + "/DisplayName", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // A value file is a header line giving the type and the byte count, followed by the data.
    // "Velmor 1.5" plus its zero is 11 bytes, so "REG_SZ 11\n" (10 characters) and the 10 text
    // characters make the 20 characters given here, and then the zero follows.
    EXPECT_EQ(bytes, std::string("REG_SZ 11\nVelmor 1.5", 20) + '\0');
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/UninstallString").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// Without write access to the store nothing is written, and Install says so.
TEST(CSetupFileStore, ReportsFailureOnAStoreItCannotWrite) {
    namespace fs = std::filesystem;
    for (const bool entryExists : {false, true}) {
        SCOPED_TRACE(entryExists ? "entry present" : "no entry");
        TempFolder shared;
        // The child running as nobody must be able to pass through the shared folder to reach the
        // store.
        fs::permissions(shared.Path(), fs::perms(0755));
        FileRegistryStore machine(shared / "HKEY_LOCAL_MACHINE");
        // Creates the root even when no entry will be installed, so that it can be made read-only.
        fs::create_directory(machine.Root());
        if (entryExists) {
            ASSERT_TRUE(CSetup(machine, "/old/Setup").Install());
        }
        // Every folder becomes 0555: readable and searchable, but no file can be created, removed
        // or renamed in it.
        for (const auto& entry : fs::recursive_directory_iterator(machine.Root())) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0555));
        }
        // The recursive iterator does not list its starting folder, so the root is made read-only
        // separately.
        fs::permissions(machine.Root(), fs::perms(0555));

        // Runs as nobody when the tests run as root, since root ignores permission bits.
        const auto installed =
            RunUnprivileged([&] { return CSetup(machine, "/new/Setup").Install(); });
        // Empty means the child died or could not drop its privileges (it exits with 2).
        ASSERT_TRUE(installed.has_value());
        EXPECT_FALSE(*installed);
        if (entryExists) {
            const auto command = machine.QueryValue(kEntryKey, "UninstallString");
            ASSERT_TRUE(command);
            EXPECT_EQ(command->data, Sz("\"/old/Setup.exe\" -u"));
        } else {
            EXPECT_FALSE(machine.KeyExists(kEntryKey));
        }
    }
}

}  // namespace
}  // namespace velmor::setup
