#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempFolder.h"
#include "Unprivileged.h"
#include "record/CSetup.h"
#include "store/linux/FileRegistryStore.h"

namespace velmor::setup {
namespace {

using testing::RunUnprivileged;
using testing::TempFolder;

const std::string kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kEntryKey = kUninstallRoot + "\\Velmor 1.5";

std::string Sz(const std::string& text) { return text + '\0'; }

class CSetupTest : public ::testing::Test {
  protected:
    std::string Stored(const std::string& name) const {
        const auto value = store.QueryValue(kEntryKey, name);
        if (!value) return "<absent>";
        EXPECT_EQ(value->type, ValueType::kString) << name;
        return value->data;
    }

    TempFolder temp;
    FileRegistryStore store{temp / "HKEY_LOCAL_MACHINE"};
};

TEST(CSetupRecord, HoldsTheProductRecord) {
    TempFolder temp;
    FileRegistryStore store(temp / "HKLM");
    const CSetup setup(store, "/opt/velmor/Setup");
    EXPECT_EQ(setup.ProductName, "Velmor");
    EXPECT_EQ(setup.Version, "1.5");
    EXPECT_EQ(setup.LibraryFile, "Velmor.dll");
    EXPECT_EQ(setup.SetupFile, "Setup.exe");
    EXPECT_EQ(setup.EntryName, "Velmor");
    EXPECT_FALSE(setup.WebAddress.empty());
    EXPECT_EQ(setup.UninstallSwitch, "-u");
    EXPECT_EQ(setup.Directory, "/opt/velmor/");
    EXPECT_EQ(setup.UninstallKeyPath(), kEntryKey);
}

TEST(CSetupRecord, FindsTheUninstallSwitchAnywhereCaseSensitively) {
    const struct {
        const char* argumentText;
        bool uninstall;
    } cases[] = {
        {"-u", true},  {"/q -u", true}, {"-update", true}, {"--uninstall", true}, {"x-u", true},
        {"-U", false}, {"/u", false},   {"", false},       {"- u", false},
    };
    TempFolder temp;
    FileRegistryStore store(temp / "HKLM");
    const CSetup setup(store, "/opt/velmor/Setup");
    for (const auto& c : cases) {
        EXPECT_EQ(setup.IsUninstallCommand(c.argumentText), c.uninstall)
            << '"' << c.argumentText << '"';
    }
}

// The folder comes from the program's path; the entry always names Setup.exe, quoted.
TEST_F(CSetupTest, RegistersSetupExeQuotedInTheProgramsFolder) {
    const struct {
        const char* modulePath;
        const char* directory;
        const char* uninstallString;
    } cases[] = {
        {"/opt/velmor/Setup", "/opt/velmor/", "\"/opt/velmor/Setup.exe\" -u"},
        {"/opt/Program Files/Velmor Tools/Setup", "/opt/Program Files/Velmor Tools/",
         "\"/opt/Program Files/Velmor Tools/Setup.exe\" -u"},
        {"/home/ann/Downloads/velmor-1.5-installer", "/home/ann/Downloads/",
         "\"/home/ann/Downloads/Setup.exe\" -u"},
        {"/Setup", "/", "\"/Setup.exe\" -u"},
        {"Setup", "", "\"Setup.exe\" -u"},
        {"", "", "\"Setup.exe\" -u"},
        {"C:\\Tools\\Setup.exe", "", "\"Setup.exe\" -u"},  // a backslash separates nothing here
    };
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

TEST_F(CSetupTest, StoresTheEntryAsOneFolderWithTwoValueFiles) {
    CSetup setup(store, "/opt/velmor/Setup");
    ASSERT_TRUE(setup.Install());
    const std::string folder =
        store.Root() + "/Software/Microsoft/Windows/CurrentVersion/Uninstall/Velmor 1.5";
    std::ifstream file(folder + "/DisplayName", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(bytes, std::string("REG_SZ 11\nVelmor 1.5", 20) + '\0');
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/UninstallString").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(CSetupTest, InstallingAgainRewritesBothValuesAndKeepsOthers) {
    {
        const auto key = store.CreateKey(kEntryKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetStringValue("DisplayName", "stale"));
        ASSERT_TRUE(key->SetStringValue("Publisher", "someone else"));
    }
    ASSERT_TRUE(CSetup(store, "/first/Setup").Install());
    ASSERT_TRUE(CSetup(store, "/second/Setup").Install());

    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
    EXPECT_EQ(Stored("UninstallString"), Sz("\"/second/Setup.exe\" -u"));
    EXPECT_EQ(Stored("Publisher"), Sz("someone else"));
    EXPECT_EQ(store.SubkeyNames(kUninstallRoot), std::vector<std::string>{"Velmor 1.5"});
}

TEST_F(CSetupTest, RegistersFoldersUpToAThousandCharacters) {
    // "/" + name + "/" is the folder; the program's file name follows.
    const auto folderOfLength = [](std::size_t length) {
        return "/" + std::string(length - 2, 'd') + "/";
    };
    CSetup longest(store, folderOfLength(1000) + "Setup");
    ASSERT_EQ(longest.Directory.size(), 1000u);
    EXPECT_TRUE(longest.Install());
    EXPECT_EQ(Stored("UninstallString"), Sz('"' + folderOfLength(1000) + "Setup.exe\" -u"));

    ASSERT_TRUE(longest.DeleteUninstallEntry());
    CSetup tooLong(store, folderOfLength(1001) + "Setup");
    EXPECT_FALSE(tooLong.Install());
    EXPECT_FALSE(store.KeyExists(kEntryKey));
}

TEST_F(CSetupTest, ReportsFailureWhenTheKeyCannotBeCreated) {
    std::ofstream(temp / "not-a-folder") << "x";
    FileRegistryStore blocked(temp / "not-a-folder/HKEY_LOCAL_MACHINE");
    CSetup setup(blocked, "/opt/velmor/Setup");
    EXPECT_FALSE(setup.Install());
    EXPECT_FALSE(blocked.KeyExists(kEntryKey));
}

// Without write access to the store nothing is written, and Install says so.
TEST(CSetupAccess, ReportsFailureOnAStoreItCannotWrite) {
    namespace fs = std::filesystem;
    for (const bool entryExists : {false, true}) {
        SCOPED_TRACE(entryExists ? "entry present" : "no entry");
        TempFolder shared;
        fs::permissions(shared.Path(), fs::perms(0755));
        FileRegistryStore machine(shared / "HKEY_LOCAL_MACHINE");
        fs::create_directory(machine.Root());
        if (entryExists) {
            ASSERT_TRUE(CSetup(machine, "/old/Setup").Install());
        }
        for (const auto& entry : fs::recursive_directory_iterator(machine.Root())) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0555));
        }
        fs::permissions(machine.Root(), fs::perms(0555));

        const auto installed =
            RunUnprivileged([&] { return CSetup(machine, "/new/Setup").Install(); });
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

// Passes everything to a real store but refuses to write one named value.
class RefusingStore final : public RegistryStore {
  public:
    RefusingStore(RegistryStore& inner, std::string refusedValue)
        : inner_(inner), refusedValue_(std::move(refusedValue)) {}

    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override {
        auto key = inner_.CreateKey(path);
        return key ? std::make_unique<Key>(std::move(key), refusedValue_) : nullptr;
    }
    DeleteKeyResult DeleteKey(const std::string& path) override { return inner_.DeleteKey(path); }

  private:
    class Key final : public RegistryKey {
      public:
        Key(std::unique_ptr<RegistryKey> inner, std::string refused)
            : inner_(std::move(inner)), refused_(std::move(refused)) {}
        bool SetStringValue(const std::string& name, const std::string& text) override {
            return name != refused_ && inner_->SetStringValue(name, text);
        }

      private:
        std::unique_ptr<RegistryKey> inner_;
        std::string refused_;
    };

    RegistryStore& inner_;
    std::string refusedValue_;
};

TEST_F(CSetupTest, ReportsAFailedValueWriteAndStillWritesTheOther) {
    const struct {
        const char* refused;
        const char* written;
    } cases[] = {{"DisplayName", "UninstallString"}, {"UninstallString", "DisplayName"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_TRUE(store.DeleteKey(kEntryKey) != DeleteKeyResult::kRefused);
        RefusingStore refusing(store, c.refused);
        EXPECT_FALSE(CSetup(refusing, "/opt/velmor/Setup").Install());
        EXPECT_EQ(store.ValueNames(kEntryKey), std::vector<std::string>{c.written});
    }
}

TEST_F(CSetupTest, DeletingReportsWhetherTheEntryIsGone) {
    CSetup setup(store, "/opt/velmor/Setup");
    EXPECT_TRUE(setup.DeleteUninstallEntry()) << "no entry: nothing to delete";

    ASSERT_TRUE(setup.Install());
    EXPECT_TRUE(setup.DeleteUninstallEntry());
    EXPECT_FALSE(store.KeyExists(kEntryKey));
    EXPECT_TRUE(store.KeyExists(kUninstallRoot)) << "only the entry's own key goes";

    ASSERT_TRUE(setup.Install());
    ASSERT_TRUE(store.CreateKey(kEntryKey + "\\Extra"));
    EXPECT_FALSE(setup.DeleteUninstallEntry()) << "a key with subkeys stays";
    EXPECT_EQ(Stored("DisplayName"), Sz("Velmor 1.5"));
}

}  // namespace
}  // namespace velmor::setup
