// The Windows registry store, on a private key of the real registry. The product record's own
// tests, which run on every platform, are in ../CSetupTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/PrivateKey.h"
#include "win32/Win32RegistryStore.h"

namespace velmor::setup {
namespace {

using testing::NoKey;
using testing::PrivateKey;

// Appends one zero so the expectations match REG_SZ data that keeps its terminator: Sz("new") is
// four characters long.
std::string Sz(const std::string& text) { return text + '\0'; }

// Each test gets a fresh private key. Members are initialised in declaration order, so key exists
// before store reads key.Path().
class Win32RegistryStoreTest : public ::testing::Test {
  protected:
    // The value as stored: REG_SZ data with its terminating zero, or a marker.
    std::string Stored(const std::string& path, const std::string& name) const {
        const auto value = store.QueryValue(path, name);
        // Marker strings make a missing value or a wrong type show as a readable mismatch in
        // EXPECT_EQ.
        if (!value) return "<absent>";
        if (value->type != REG_SZ) return "<type " + std::to_string(value->type) + ">";
        return value->data;
    }

    PrivateKey key;
    Win32RegistryStore store{HKEY_CURRENT_USER, key.Path()};
};

TEST_F(Win32RegistryStoreTest, CreatesKeysWithTheirParentsAndStringsWithTheirZero) {
    // None of A, A\B or A\B\C exists yet; the next check shows the parents were created too.
    const auto created = store.CreateKey("A\\B\\C");
    ASSERT_TRUE(created);
    EXPECT_TRUE(store.KeyExists("A\\B"));
    ASSERT_TRUE(created->SetStringValue("Text", "blank and tab\t"));
    ASSERT_TRUE(created->SetStringValue("Empty", ""));
    EXPECT_EQ(Stored("A\\B\\C", "Text"), Sz("blank and tab\t"));
    EXPECT_EQ(Stored("A\\B\\C", "Empty"), Sz(""));
    // Text was written before Empty, yet the expected list is in name order.
    EXPECT_EQ(store.ValueNames("A\\B\\C"), (std::vector<std::string>{"Empty", "Text"}));

    // Opening it again keeps its values; writing again replaces one.
    const auto reopened = store.CreateKey("A\\B\\C");
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->SetStringValue("Text", "new"));
    EXPECT_EQ(Stored("A\\B\\C", "Text"), Sz("new"));
    EXPECT_EQ(Stored("A\\B\\C", "Empty"), Sz(""));
}

TEST_F(Win32RegistryStoreTest, DeletesAKeyWithoutSubkeysOnly) {
    // DeleteKey reports three outcomes: kAbsent for a missing key, kRefused for a key that still
    // has subkeys, and kDeleted.
    EXPECT_EQ(store.DeleteKey("Missing"), DeleteKeyResult::kAbsent);
    ASSERT_TRUE(store.CreateKey("Parent\\Child"));
    EXPECT_EQ(store.DeleteKey("Parent"), DeleteKeyResult::kRefused);
    EXPECT_TRUE(store.KeyExists("Parent\\Child"));
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kDeleted);
    EXPECT_FALSE(store.KeyExists("Parent\\Child"));
    EXPECT_EQ(store.DeleteKey("Parent"), DeleteKeyResult::kDeleted);
    EXPECT_EQ(store.SubkeyNames(""), std::vector<std::string>{});
}

TEST_F(Win32RegistryStoreTest, RefusesPathsThatNameNoKey) {
    // An empty path, a leading separator, a trailing separator and a doubled separator each leave
    // an empty key name.
    for (const char* path : {"", "\\A", "A\\", "A\\\\B"}) {
        EXPECT_FALSE(store.CreateKey(path)) << path;
        EXPECT_EQ(store.DeleteKey(path), DeleteKeyResult::kAbsent) << path;
    }
    EXPECT_FALSE(store.KeyExists("")) << "nothing was created";
}

TEST(Win32RegistryStoreNoKey, ReportsAKeyItCannotCreate) {
    // A store without a usable root reports failure through its return values rather than by
    // throwing.
    Win32RegistryStore broken(NoKey());
    EXPECT_FALSE(broken.CreateKey("Software\\Velmor"));
    EXPECT_FALSE(broken.KeyExists("Software\\Velmor"));
}

}  // namespace
}  // namespace velmor::setup
