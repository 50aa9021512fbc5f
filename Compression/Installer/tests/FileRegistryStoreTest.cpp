/*
 * Exercises FileRegistryStore, which keeps a registry tree on disk: keys as folders and values as
 * files below a root folder, with each value file holding a header and the data. Fixture tests
 * each get a fresh temporary folder and a store whose root does not exist yet. They cover creating
 * and reopening keys, replacing values, odd names, refusing empty names, delete results and
 * damaged value files. Two plain tests cover crashes: a forked writer is killed in the middle of
 * rewriting a value, and a temporary file is left behind in a key before it is deleted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Names = std::vector<std::string>;

// Value data is read back with its terminating zero, so expected texts get one appended.
std::string Sz(const std::string& text) { return text + '\0'; }

class FileRegistryStoreTest : public ::testing::Test {
  protected:
    // The "<absent>" marker has no trailing zero, so it can never match an Sz() result.
    std::string Read(const std::string& key, const std::string& name) const {
        const auto value = store.QueryValue(key, name);
        return value ? value->data : "<absent>";
    }

    // Every file and folder below the temporary folder, as paths relative to it.
    Names Tree() const {
        // Folders appear here as well as files, and the list is sorted, so a comparison sees every
        // leftover entry in a fixed order.
        Names paths;
        for (const auto& entry : fs::recursive_directory_iterator(temp.Path())) {
            paths.push_back(fs::relative(entry.path(), temp.Path()).string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempFolder temp;
    // `temp` is declared first, so its path exists before the store's root is built below it.
    // CreateKey must create "machine" and everything beneath it.
    FileRegistryStore store{temp / "machine/HKEY_LOCAL_MACHINE"};  // the root does not exist yet
};

TEST_F(FileRegistryStoreTest, CreatesKeysWithTheirParentsAndReopensThemUnchanged) {
    {
        // The key is released at the end of this block; the checks after it read through the store
        // alone.
        const auto key = store.CreateKey("Software\\Vendor\\Product");
        ASSERT_TRUE(key);
        EXPECT_TRUE(key->SetStringValue("First", "one"));
        EXPECT_TRUE(key->SetStringValue("Second", ""));
    }
    EXPECT_TRUE(store.KeyExists("Software\\Vendor"));
    EXPECT_EQ(store.SubkeyNames("Software"), Names{"Vendor"});

    // CreateKey on an existing key opens it: First keeps its value and only Second is rewritten.
    const auto reopened = store.CreateKey("Software\\Vendor\\Product");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->SetStringValue("Second", "two"));
    EXPECT_EQ(store.ValueNames("Software\\Vendor\\Product"), (Names{"First", "Second"}));
    EXPECT_EQ(Read("Software\\Vendor\\Product", "First"), Sz("one"));
    EXPECT_EQ(Read("Software\\Vendor\\Product", "Second"), Sz("two"));
    EXPECT_EQ(store.QueryValue("Software\\Vendor\\Product", "First")->type, ValueType::kString);
}

TEST_F(FileRegistryStoreTest, ReplacingAValueLeavesOnlyTheNewOne) {
    const auto key = store.CreateKey("K");
    ASSERT_TRUE(key);
    // The 10000-byte value is then replaced by a short one. Reading exactly Sz("short") shows the
    // old bytes did not survive past the new end, and the tree shows no other file was left in K.
    ASSERT_TRUE(key->SetStringValue("V", std::string(10000, 'x')));
    ASSERT_TRUE(key->SetStringValue("V", "short"));
    EXPECT_EQ(Read("K", "V"), Sz("short"));
    EXPECT_EQ(Tree(), (Names{"machine", "machine/HKEY_LOCAL_MACHINE",
                             "machine/HKEY_LOCAL_MACHINE/K", "machine/HKEY_LOCAL_MACHINE/K/V"}));
}

// Names that mean something to the file system stay plain names inside their key.
TEST_F(FileRegistryStoreTest, KeepsAnyNameInsideItsKey) {
    // Each name goes both into a key path and in as a value name. "..", "." and "a/b" would
    // otherwise leave the key's folder or nest inside it.
    const Names odd = {"..", ".", ".hidden", "a/b", "100%", "%2E", "tab\there", "Velmor 1.5"};
    for (const std::string& name : odd) {
        SCOPED_TRACE(name);
        const auto key = store.CreateKey("Odd\\" + name);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetStringValue(name, name));
        EXPECT_EQ(Read("Odd\\" + name, name), Sz(name));
        EXPECT_EQ(store.ValueNames("Odd\\" + name), Names{name});
    }
    Names sorted = odd;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(store.SubkeyNames("Odd"), sorted);
    // The check rfind("machine", 0) == 0 is a starts-with test. Every entry must lie below the
    // store's own folder.
    for (const std::string& path : Tree()) {
        EXPECT_EQ(path.rfind("machine", 0), 0u) << path << " lies outside the store";
    }
}

TEST_F(FileRegistryStoreTest, RefusesEmptyNames) {
    // An empty component anywhere in the path, whether leading, trailing, doubled or the whole
    // path, refuses the key.
    for (const char* path : {"", "\\Key", "Key\\", "Key\\\\Sub", "Key\\\\"}) {
        EXPECT_FALSE(store.CreateKey(path)) << '"' << path << '"';
    }
    // The explicit length 7 keeps the embedded zero inside the string, so the zero byte itself is
    // what gets refused.
    EXPECT_FALSE(store.CreateKey(std::string("Nul\0Key", 7)));
    const auto key = store.CreateKey("K");
    ASSERT_TRUE(key);
    // Here the empty name is that of the value, not the key.
    EXPECT_FALSE(key->SetStringValue("", "the unnamed value"));
}

TEST_F(FileRegistryStoreTest, DeletesALeafKeyWithItsValuesOnly) {
    // Deleting a key that was never created reports kAbsent, not failure.
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kAbsent);
    {
        const auto child = store.CreateKey("Parent\\Child");
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->SetStringValue("A", "a"));
        ASSERT_TRUE(store.CreateKey("Parent\\Child\\Grandchild"));
    }
    // A key that still has a subkey is refused, not deleted recursively.
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kRefused);
    EXPECT_EQ(Read("Parent\\Child", "A"), Sz("a")) << "a refused delete changes nothing";

    // Once the grandchild is gone, the child can be deleted. Only the child goes, and a further
    // delete of it reports kAbsent.
    EXPECT_EQ(store.DeleteKey("Parent\\Child\\Grandchild"), DeleteKeyResult::kDeleted);
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kDeleted);
    EXPECT_FALSE(store.KeyExists("Parent\\Child"));
    EXPECT_TRUE(store.KeyExists("Parent"));
    EXPECT_EQ(store.DeleteKey("Parent\\Child"), DeleteKeyResult::kAbsent);
}

TEST_F(FileRegistryStoreTest, ReadsADamagedValueFileAsAbsent) {
    ASSERT_TRUE(store.CreateKey("K"));
    // A sound file is the header "REG_SZ 4\n" (9 bytes) followed by "abc" and its zero (4 bytes),
    // 13 in all. Every other entry breaks the size, the zero, the type or the header.
    const std::string contents[] = {
        std::string("REG_SZ 4\nabc\0", 13),  // good
        std::string("REG_SZ 9\nabc\0", 13),  // cut short
        "REG_SZ 3\nabc",                     // no terminating zero
        std::string("REG_DWORD 4\n\1\0\0\0", 16),
        "REG_SZ\nabc",
        "",
    };
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        // The file is written straight into the key's folder, bypassing the store, and truncated
        // each round so that no earlier contents linger.
        std::ofstream(store.Root() + "/K/V", std::ios::binary | std::ios::trunc) << contents[i];
        EXPECT_EQ(store.QueryValue("K", "V").has_value(), i == 0) << i;
    }
}

// A writer killed at any moment leaves the previous or the next value, whole.
TEST(FileRegistryStoreCrash, AKilledWriterLeavesTheOldOrTheNewValue) {
    TempFolder temp;
    FileRegistryStore store(temp / "HKEY_LOCAL_MACHINE");
    // Each value is a mebibyte, so a write lasts long enough for a kill to land inside it.
    const std::string first(1 << 20, 'a');
    const std::string second(1 << 20, 'b');
    ASSERT_TRUE(store.CreateKey("K")->SetStringValue("Blob", first));

    // Where the kill lands depends on scheduling: go on until some kills have landed inside a
    // write (on a loaded machine many land between writes).
    int interruptedWrites = 0;
    // At least 12 rounds run. After that, rounds continue until three interrupted writes have been
    // seen or 400 rounds have passed.
    for (int round = 0; round < 12 || (interruptedWrites < 3 && round < 400); ++round) {
        // The child announces each write on this pipe, letting the parent time its kill relative
        // to the writes.
        int ticks[2];
        ASSERT_EQ(::pipe(ticks), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The forked child only writes. It leaves through _exit, never returning into the test
        // framework, and it quits when the pipe write fails.
        if (writer == 0) {
            ::close(ticks[0]);
            const auto key = store.CreateKey("K");
            for (unsigned i = 0;; ++i) {
                // Announce each write, then rewrite the value, alternating between the two.
                if (key == nullptr || ::write(ticks[1], "w", 1) != 1) ::_exit(1);
                // Even passes write `second` and odd passes write `first`, so the file is always
                // being replaced by the other value.
                key->SetStringValue("Blob", i % 2 == 0 ? second : first);
            }
        }
        ::close(ticks[1]);
        char tick = 0;
        // Waits for round % 3 + 1 announcements before killing, so the kill lands during the
        // first, second or third write.
        for (int announced = 0; announced <= round % 3; ++announced) {
            ASSERT_EQ(::read(ticks[0], &tick, 1), 1);
        }
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ::close(ticks[0]);

        // Whatever moment the kill hit, the value must read whole and be exactly one of the two
        // texts.
        const auto value = store.QueryValue("K", "Blob");
        ASSERT_TRUE(value) << "round " << round << ": torn value";
        EXPECT_TRUE(value->data == Sz(first) || value->data == Sz(second)) << "round " << round;
        for (const auto& entry : fs::directory_iterator(store.Root() + "/K")) {
            // Stored names never start with a dot, since EncodeName escapes a leading dot, so a
            // dot file here is a temporary left by the killed writer. Each one found is counted as
            // an interrupted write and removed before the next round.
            if (entry.path().filename().string()[0] == '.') {
                ++interruptedWrites;
                fs::remove(entry.path());
            }
        }
    }
    // The writer must really have died inside a write for the rounds to mean anything.
    EXPECT_GT(interruptedWrites, 0);
    // After the leftovers are removed, only the value itself remains in the key.
    EXPECT_EQ(store.ValueNames("K"), Names{"Blob"});
}

TEST(FileRegistryStoreCrash, DeletingAKeyRemovesLeftOverTemporaryFiles) {
    TempFolder temp;
    FileRegistryStore store(temp / "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(store.CreateKey("K")->SetStringValue("V", "v"));
    // A half-written temporary file, as a killed writer would leave it. It must not show up among
    // the key's values.
    std::ofstream(store.Root() + "/K/.tmp-abc123") << "REG_SZ 9\nhal";
    EXPECT_EQ(store.ValueNames("K"), Names{"V"});
    // The temporary file does not stop the delete: the key's folder goes with it.
    EXPECT_EQ(store.DeleteKey("K"), DeleteKeyResult::kDeleted);
    EXPECT_FALSE(fs::exists(store.Root() + "/K"));
}

}  // namespace
}  // namespace velmor::setup
