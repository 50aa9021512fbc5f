// The product record and the uninstall entry it writes, on every platform: on a private store of
// the platform's own kind (TestMachine), with program paths in the platform's form
// (ProgramPaths.h).
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CSetup.h"
#include "ProgramPaths.h"
#include "TestMachine.h"

namespace velmor::setup {
namespace {

using testing::TestMachine;
namespace paths = testing::paths;

// Key paths here are relative to the store's hive; the entry's own key is the product name and
// version joined by a blank, the same text that DisplayName holds.
const std::string kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kEntryKey = kUninstallRoot + "\\Velmor 1.5";

// Stored string data carries its terminating zero, so each expected text goes through here;
// Sz("1.5") is the four bytes '1', '.', '5', '\0'.
std::string Sz(const std::string& text) { return text + '\0'; }

// The folder below the root with these names, ending in its separator.
std::string Folder(std::initializer_list<const char*> names) {
    // Each name is followed by the separator, so Folder({"opt", "velmor"}) is the root, "opt", a
    // separator, "velmor", a separator; with no names it is the root alone.
    std::string folder = paths::kRoot;
    for (const char* name : names) folder += std::string(name) + paths::kSeparator;
    return folder;
}

// A folder of exactly `length` characters, separator included.
std::string FolderOfLength(std::size_t length) {
    // The filler is length minus the root minus one separator, so the total is exactly `length`;
    // with a one-character root, FolderOfLength(1000) is the root, 998 'd's and the separator. The
    // subtraction is unsigned, so `length` must exceed the root's size.
    return paths::kRoot + std::string(length - paths::kRoot.size() - 1, 'd') + paths::kSeparator;
}

// The uninstall command registered for a program in `folder`: Setup.exe there, quoted.
std::string CommandIn(const std::string& folder) { return '"' + folder + "Setup.exe\" -u"; }

// Each test gets a fresh machine. CSetup writes through `store`, while checks read back through
// `machine`. `machine` is declared first because `store` binds to the object returned by
// machine.Store() during construction.
class CSetupTest : public ::testing::Test {
  protected:
    // The value as stored: REG_SZ data with its terminating zero, or a marker.
    std::string Stored(const std::string& name) const {
        // The markers cannot equal any Sz() result, since those always end in a zero byte, so a
        // failure shows whether the value was missing, of another type, or simply different.
        const auto value = machine.QueryValue(kEntryKey, name);
        if (!value) return "<absent>";
        if (!value->isString) return "<not REG_SZ>";
        return value->data;
    }

    TestMachine machine;
    RegistryStore& store = machine.Store();
};

// Directory is the module path up to and including its last separator, so the program's own file
// name never appears in it.
TEST_F(CSetupTest, HoldsTheProductRecord) {
    const CSetup setup(store, Folder({"opt", "velmor"}) + paths::kProgram);
    EXPECT_EQ(setup.ProductName, "Velmor");
    EXPECT_EQ(setup.Version, "1.5");
    EXPECT_EQ(setup.LibraryFile, "Velmor.dll");
    EXPECT_EQ(setup.SetupFile, "Setup.exe");
    EXPECT_EQ(setup.EntryName, "Velmor");
    EXPECT_FALSE(setup.WebAddress.empty());
    EXPECT_EQ(setup.UninstallSwitch, "-u");
    EXPECT_EQ(setup.Directory, Folder({"opt", "velmor"}));
    EXPECT_EQ(setup.UninstallKeyPath(), kEntryKey);
}

// The switch counts wherever "-u" occurs as a substring, so "-update", "--uninstall" and "x-u" all
// match. "-U" differs in case, "/u" has another prefix, and "- u" has a blank inside.
TEST_F(CSetupTest, FindsTheUninstallSwitchAnywhereCaseSensitively) {
    const struct {
        const char* argumentText;
        bool uninstall;
    } cases[] = {
        {"-u", true},  {"/q -u", true}, {"-update", true}, {"--uninstall", true}, {"x-u", true},
        {"-U", false}, {"/u", false},   {"", false},       {"- u", false},
    };
    // One setup serves every case; only the argument text passed to IsUninstallCommand changes.
    const CSetup setup(store, Folder({"opt", "velmor"}) + paths::kProgram);
    for (const auto& c : cases) {
        EXPECT_EQ(setup.IsUninstallCommand(c.argumentText), c.uninstall)
            << '"' << c.argumentText << '"';
    }
}

// The folder comes from the program's path, up to its last separator; the entry always names
// Setup.exe there, quoted.
TEST_F(CSetupTest, RegistersSetupExeQuotedInTheProgramsFolder) {
    // A path without a separator, whether bare, empty or in the other platform's form, yields an
    // empty directory. The command then names a bare "Setup.exe" in quotes.
    const struct {
        std::string modulePath;
        std::string directory;
    } cases[] = {
        {Folder({"opt", "velmor"}) + paths::kProgram, Folder({"opt", "velmor"})},
        {paths::kFolderWithBlanks + paths::kProgram, paths::kFolderWithBlanks},
        {Folder({"home", "ann", "Downloads"}) + "velmor-1.5-installer",
         Folder({"home", "ann", "Downloads"})},
        {paths::kNetworkFolder + paths::kProgram, paths::kNetworkFolder},
        {paths::kRoot + paths::kProgram, paths::kRoot},
        {paths::kProgram, ""},
        {"", ""},
        {paths::kForeignPath, ""},
    };
    // All cases install into the same store, so each Install overwrites the entry left by the
    // previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modulePath);
        CSetup setup(store, c.modulePath);
        EXPECT_EQ(setup.Directory, c.directory);
        ASSERT_TRUE(setup.Install());
        EXPECT_EQ(Stored("UninstallString"), Sz(CommandIn(c.directory)));
        EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
    }
    // After eight installs, only one entry key exists, and it holds only the two values Install
    // writes.
    EXPECT_EQ(machine.SubkeyNames(kUninstallRoot), std::vector<std::string>{"Velmor 1.5"});
    EXPECT_EQ(machine.ValueNames(kEntryKey),
              (std::vector<std::string>{"DisplayName", "UninstallString"}));
}

TEST_F(CSetupTest, InstallingAgainRewritesBothValuesAndKeepsOthers) {
    {
        // The key lives only inside this block and is released before the installs run. The two
        // values it sets stand for an older entry and for a value written by someone else.
        const auto key = store.CreateKey(kEntryKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetStringValue("DisplayName", "stale"));
        ASSERT_TRUE(key->SetStringValue("Publisher", "someone else"));
    }
    // The second install comes from another folder: UninstallString must follow it, "stale" must
    // be replaced, and Publisher must be left as it was.
    ASSERT_TRUE(CSetup(store, Folder({"first"}) + paths::kProgram).Install());
    ASSERT_TRUE(CSetup(store, Folder({"second"}) + paths::kProgram).Install());

    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
    EXPECT_EQ(Stored("UninstallString"), Sz(CommandIn(Folder({"second"}))));
    EXPECT_EQ(Stored("Publisher"), Sz("someone else"));
    EXPECT_EQ(machine.SubkeyNames(kUninstallRoot), std::vector<std::string>{"Velmor 1.5"});
}

// The limit is on Directory's length. 1000 characters still install, while 1001 fail without
// creating the key.
TEST_F(CSetupTest, RegistersFoldersUpToAThousandCharacters) {
    CSetup longest(store, FolderOfLength(1000) + paths::kProgram);
    ASSERT_EQ(longest.Directory.size(), 1000u);
    EXPECT_TRUE(longest.Install());
    EXPECT_EQ(Stored("UninstallString"), Sz(CommandIn(FolderOfLength(1000))));

    // The entry is deleted first, so the KeyExists check below shows that the too-long install
    // created nothing.
    ASSERT_TRUE(longest.DeleteUninstallEntry());
    CSetup tooLong(store, FolderOfLength(1001) + paths::kProgram);
    ASSERT_EQ(tooLong.Directory.size(), 1001u);
    EXPECT_FALSE(tooLong.Install());
    EXPECT_FALSE(machine.KeyExists(kEntryKey));
}

// A plain TEST, not the fixture, because this case needs its own machine on which keys cannot be
// created.
TEST(CSetupAccess, ReportsFailureWhenTheKeyCannotBeCreated) {
    TestMachine unwritable(TestMachine::Access::kUnwritable);
    CSetup setup(unwritable.Store(), Folder({"opt", "velmor"}) + paths::kProgram);
    EXPECT_FALSE(setup.Install());
    EXPECT_FALSE(unwritable.KeyExists(kEntryKey));
}

// Passes everything to a real store but refuses to write one named value.
class RefusingStore final : public RegistryStore {
  public:
    // Wraps a real store, so whatever it does write lands in the fixture's machine and can be read
    // back there.
    RefusingStore(RegistryStore& inner, std::string refusedValue)
        : inner_(inner), refusedValue_(std::move(refusedValue)) {}

    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override {
        auto key = inner_.CreateKey(path);
        // A null key from the inner store passes through as null; any other key is wrapped so that
        // writing the refused value fails.
        return key ? std::make_unique<Key>(std::move(key), refusedValue_) : nullptr;
    }
    // Deletes are passed through untouched; only value writes are intercepted.
    DeleteKeyResult DeleteKey(const std::string& path) override { return inner_.DeleteKey(path); }

  private:
    class Key final : public RegistryKey {
      public:
        Key(std::unique_ptr<RegistryKey> inner, std::string refused)
            : inner_(std::move(inner)), refused_(std::move(refused)) {}
        bool SetStringValue(const std::string& name, const std::string& text) override {
            // For the refused name, the && short-circuits before the inner key, so nothing at all
            // is written for it.
            return name != refused_ && inner_->SetStringValue(name, text);
        }

      private:
        std::unique_ptr<RegistryKey> inner_;
        std::string refused_;
    };

    RegistryStore& inner_;
    std::string refusedValue_;
};

// Install must report false when either write fails, yet still make the other write, whichever of
// the two comes first.
TEST_F(CSetupTest, ReportsAFailedValueWriteAndStillWritesTheOther) {
    const struct {
        const char* refused;
        const char* written;
    } cases[] = {{"DisplayName", "UninstallString"}, {"UninstallString", "DisplayName"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        // Clears the previous case's entry. The first case finds no key (kAbsent), the second
        // deletes one (kDeleted); only kRefused stops the test.
        ASSERT_TRUE(store.DeleteKey(kEntryKey) != DeleteKeyResult::kRefused);
        RefusingStore refusing(store, c.refused);
        EXPECT_FALSE(CSetup(refusing, Folder({"opt", "velmor"}) + paths::kProgram).Install());
        EXPECT_EQ(machine.ValueNames(kEntryKey), std::vector<std::string>{c.written});
    }
}

// DeleteUninstallEntry reports whether the entry's key is gone afterwards: true when it never
// existed or was removed, false when the key stays.
TEST_F(CSetupTest, DeletingReportsWhetherTheEntryIsGone) {
    CSetup setup(store, Folder({"opt", "velmor"}) + paths::kProgram);
    EXPECT_TRUE(setup.DeleteUninstallEntry()) << "no entry: nothing to delete";

    ASSERT_TRUE(setup.Install());
    EXPECT_TRUE(setup.DeleteUninstallEntry());
    EXPECT_FALSE(machine.KeyExists(kEntryKey));
    EXPECT_TRUE(machine.KeyExists(kUninstallRoot)) << "only the entry's own key goes";

    ASSERT_TRUE(setup.Install());
    ASSERT_TRUE(store.CreateKey(kEntryKey + "\\Extra"));
    // With a subkey below it, the entry's key is refused as a whole, so its values also stay, as
    // the next check shows.
    EXPECT_FALSE(setup.DeleteUninstallEntry()) << "a key with subkeys stays";
    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
}

}  // namespace
}  // namespace velmor::setup
