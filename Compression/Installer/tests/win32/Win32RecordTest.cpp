// The product record and the Windows registry store, on a private key of the real registry.
#include <gtest/gtest.h>

#include "record/CSetup.h"
#include "store/win32/Win32RegistryStore.h"
#include "win32/PrivateKey.h"

namespace velmor::setup {
namespace {

using testing::NoKey;
using testing::PrivateKey;

const std::string kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kEntryKey = kUninstallRoot + "\\Velmor 1.5";

// REG_SZ data reads back with its terminating zero, so expected strings get one appended; Sz("")
// is a single zero byte.
std::string Sz(const std::string& text) { return text + '\0'; }

// Each test gets a fresh private key, and store is rooted there. So kEntryKey lands below that key
// in HKEY_CURRENT_USER, not in the machine's real uninstall list.
class Win32RecordTest : public ::testing::Test {
  protected:
    // The value as stored: REG_SZ data with its terminating zero, or a marker.
    std::string Stored(const std::string& path, const std::string& name) const {
        const auto value = store.QueryValue(path, name);
        if (!value) return "<absent>";
        // Absent and wrongly typed values become distinct markers, so a failed comparison shows
        // what was actually found.
        if (value->type != REG_SZ) return "<type " + std::to_string(value->type) + ">";
        return value->data;
    }
    std::string Stored(const std::string& name) const { return Stored(kEntryKey, name); }

    PrivateKey key;
    Win32RegistryStore store{HKEY_CURRENT_USER, key.Path()};
};

TEST_F(Win32RecordTest, StoreCreatesKeysWithTheirParentsAndStringsWithTheirZero) {
    // Only the deepest key is named here; the check on "A\B" shows its parents are created with
    // it.
    const auto created = store.CreateKey("A\\B\\C");
    ASSERT_TRUE(created);
    EXPECT_TRUE(store.KeyExists("A\\B"));
    ASSERT_TRUE(created->SetStringValue("Text", "blank and tab\t"));
    ASSERT_TRUE(created->SetStringValue("Empty", ""));
    EXPECT_EQ(Stored("A\\B\\C", "Text"), Sz("blank and tab\t"));
    EXPECT_EQ(Stored("A\\B\\C", "Empty"), Sz(""));
    EXPECT_EQ(store.ValueNames("A\\B\\C"), (std::vector<std::string>{"Empty", "Text"}));

    // Opening it again keeps its values; writing again replaces one.
    const auto reopened = store.CreateKey("A\\B\\C");
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->SetStringValue("Text", "new"));
    EXPECT_EQ(Stored("A\\B\\C", "Text"), Sz("new"));
    EXPECT_EQ(Stored("A\\B\\C", "Empty"), Sz(""));
}

TEST_F(Win32RecordTest, StoreDeletesAKeyWithoutSubkeysOnly) {
    EXPECT_EQ(store.DeleteKey("Missing"), DeleteKeyResult::kAbsent);
    ASSERT_TRUE(store.CreateKey("Parent\\Child"));
    // A key that still has a subkey is refused, and the child stays in place.
    EXPECT_EQ(store.DeleteKey("Parent"), DeleteKeyResult::kRefused);
    EXPECT_TRUE(store.KeyExists("Parent\\Child"));
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kDeleted);
    EXPECT_FALSE(store.KeyExists("Parent\\Child"));
    EXPECT_EQ(store.DeleteKey("Parent"), DeleteKeyResult::kDeleted);
    // Once both keys are deleted, the private root is left with no subkeys.
    EXPECT_EQ(store.SubkeyNames(""), std::vector<std::string>{});
}

TEST_F(Win32RecordTest, StoreRefusesPathsThatNameNoKey) {
    // Each path has an empty component: the whole path, a leading one, a trailing one or a doubled
    // separator. Every one is refused, and the final KeyExists check on the root shows none of
    // them created anything.
    for (const char* path : {"", "\\A", "A\\", "A\\\\B"}) {
        EXPECT_FALSE(store.CreateKey(path)) << path;
        EXPECT_EQ(store.DeleteKey(path), DeleteKeyResult::kAbsent) << path;
    }
    EXPECT_FALSE(store.KeyExists("")) << "nothing was created";
}

TEST(Win32RecordNoKey, StoreReportsAKeyItCannotCreate) {
    // With NoKey as the root, creation reports failure instead of a key object, and nothing can be
    // found afterwards.
    Win32RegistryStore broken(NoKey());
    EXPECT_FALSE(broken.CreateKey("Software\\Velmor"));
    EXPECT_FALSE(broken.KeyExists("Software\\Velmor"));
}

// The folder comes from the program's path; only the backslash separates. The entry always names
// Setup.exe, quoted.
TEST_F(Win32RecordTest, RegistersSetupExeQuotedInTheProgramsFolder) {
    // Each case gives the program's path, the folder expected in Directory, and the stored
    // UninstallString. The command always names Setup.exe in that folder. For example,
    // "D:\Downloads\velmor-1.5-installer.exe" is registered as "\"D:\Downloads\Setup.exe\" -u". A
    // path without a backslash, including a slash path, gives an empty folder and a bare
    // "Setup.exe".
    const struct {
        const char* modulePath;
        const char* directory;
        const char* uninstallString;
    } cases[] = {
        {"C:\\Program Files\\Tools\\Setup.exe", "C:\\Program Files\\Tools\\",
         "\"C:\\Program Files\\Tools\\Setup.exe\" -u"},
        {"D:\\Downloads\\velmor-1.5-installer.exe", "D:\\Downloads\\",
         "\"D:\\Downloads\\Setup.exe\" -u"},
        {"\\\\server\\share\\x-u\\Setup.exe", "\\\\server\\share\\x-u\\",
         "\"\\\\server\\share\\x-u\\Setup.exe\" -u"},
        {"C:\\Setup.exe", "C:\\", "\"C:\\Setup.exe\" -u"},
        {"Setup.exe", "", "\"Setup.exe\" -u"},
        {"", "", "\"Setup.exe\" -u"},
        {"/opt/velmor/Setup", "", "\"Setup.exe\" -u"},  // a slash separates nothing here
    };
    // All cases install into the same store, so each one overwrites the entry. The checks after
    // the loop expect a single subkey holding two values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modulePath);
        CSetup setup(store, c.modulePath);
        EXPECT_EQ(setup.Directory, c.directory);
        ASSERT_TRUE(setup.Install());
        EXPECT_EQ(Stored("UninstallString"), Sz(c.uninstallString));
        EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
    }
    EXPECT_EQ(store.SubkeyNames(kUninstallRoot), std::vector<std::string>{"Velmor 1.5"});
    EXPECT_EQ(store.ValueNames(kEntryKey),
              (std::vector<std::string>{"DisplayName", "UninstallString"}));
}

TEST_F(Win32RecordTest, InstallingAgainRewritesBothValuesAndKeepsOthers) {
    {
        const auto entry = store.CreateKey(kEntryKey);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->SetStringValue("DisplayName", "stale"));
        ASSERT_TRUE(entry->SetStringValue("Publisher", "someone else"));
    }
    // The second install's folder wins in UninstallString. Publisher, a value Install does not
    // write, survives both installs.
    ASSERT_TRUE(CSetup(store, "C:\\first\\Setup.exe").Install());
    ASSERT_TRUE(CSetup(store, "C:\\second\\Setup.exe").Install());
    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
    EXPECT_EQ(Stored("UninstallString"), Sz("\"C:\\second\\Setup.exe\" -u"));
    EXPECT_EQ(Stored("Publisher"), Sz("someone else"));
    EXPECT_EQ(store.SubkeyNames(kUninstallRoot), std::vector<std::string>{"Velmor 1.5"});
}

TEST_F(Win32RecordTest, RegistersFoldersUpToAThousandCharacters) {
    // The result has exactly length characters: 3 for "C:\", length - 4 'd's, and 1 trailing
    // backslash. For 1000 that is 3 + 996 + 1.
    const auto folderOfLength = [](std::size_t length) {
        return "C:\\" + std::string(length - 4, 'd') + "\\";
    };
    CSetup longest(store, folderOfLength(1000) + "Setup.exe");
    ASSERT_EQ(longest.Directory.size(), 1000u);
    EXPECT_TRUE(longest.Install());
    EXPECT_EQ(Stored("UninstallString"), Sz('"' + folderOfLength(1000) + "Setup.exe\" -u"));

    // The entry is removed first, so the absence check after the too-long install is not masked by
    // the earlier entry.
    ASSERT_TRUE(longest.DeleteUninstallEntry());
    CSetup tooLong(store, folderOfLength(1001) + "Setup.exe");
    // One character over the limit makes Install fail without leaving a partial entry.
    EXPECT_FALSE(tooLong.Install());
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

TEST_F(Win32RecordTest, ReportsFailureWhenTheKeyCannotBeCreated) {
    // The broken store names the same private path but roots it at NoKey. Reading through the
    // working store then shows that the failed install wrote nothing.
    Win32RegistryStore broken(NoKey(), key.Path());
    EXPECT_FALSE(CSetup(broken, "C:\\Tools\\Setup.exe").Install());
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

TEST_F(Win32RecordTest, DeletingReportsWhetherTheEntryIsGone) {
    CSetup setup(store, "C:\\Tools\\Setup.exe");
    // With no entry present, deleting still reports success.
    EXPECT_TRUE(setup.DeleteUninstallEntry()) << "no entry: nothing to delete";

    ASSERT_TRUE(setup.Install());
    EXPECT_TRUE(setup.DeleteUninstallEntry());
    EXPECT_FALSE(store.KeyExists(kEntryKey));
    EXPECT_TRUE(store.KeyExists(kUninstallRoot)) << "only the entry's own key goes";

    ASSERT_TRUE(setup.Install());
    ASSERT_TRUE(store.CreateKey(kEntryKey + "\\Extra"));
    // An entry with a subkey is not removed: the call returns false and the values remain.
    EXPECT_FALSE(setup.DeleteUninstallEntry()) << "a key with subkeys stays";
    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
}

}  // namespace
}  // namespace velmor::setup
