// The file store's encodings on their own, without files: names as file names, key paths as key
// names, string values as the bytes of a value file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "linux/FileStoreEncoding.h"

namespace velmor::setup::filestore {
namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// The start of a long text and its length, for failure messages.
std::string Shown(const std::string& text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return ::testing::PrintToString(text);
    return ::testing::PrintToString(text.substr(0, kShown)) + "... (" +
           std::to_string(text.size()) + " bytes)";
}

// Names that mean something to a file system or to the encoding itself, and their file names.
TEST(FileStoreNames, EncodesAwkwardNamesAndDecodesThemBack) {
    std::string manySlashesEncoded;
    for (int i = 0; i < 5000; ++i) manySlashesEncoded += "%2F";
    const struct {
        std::string name;
        std::string fileName;
    } cases[] = {
        {"Velmor 1.5", "Velmor 1.5"},
        {"UninstallString", "UninstallString"},
        {".", "%2E"},
        {"..", "%2E."},
        {".tmp-abc123", "%2Etmp-abc123"},  // never taken for a temporary file
        {"a.b.", "a.b."},                  // only a leading dot is escaped
        {"/", "%2F"},
        {"a/b", "a%2Fb"},
        {"../etc", "%2E.%2Fetc"},
        {"back\\slash", "back\\slash"},  // a separator in key paths only; a value may hold it
        {"100%", "100%25"},
        {"%2E", "%252E"},  // an escape-like name is escaped itself
        {"tab\there", "tab%09here"},
        {"line\nbreak\r", "line%0Abreak%0D"},
        {"\x01\x1F\x7F", "%01%1F%7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 stays as it is
        {"\x80\xFF", "\x80\xFF"},                                  // so do bytes that are no UTF-8
        {std::string(300, 'x'), std::string(300, 'x')},
        {std::string(5000, '/'), manySlashesEncoded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.name));
        EXPECT_TRUE(IsValidName(c.name));
        const std::string fileName = EncodeName(c.name);
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_EQ(DecodeName(fileName), c.name);
    }
}

// Every byte, alone, after a dot and doubled: each name gets a file name of its own that is a
// plain entry of its folder (not empty, not a dot file, no '/', no control character) and decodes
// back to the name.
TEST(FileStoreNames, GivesEveryNameADistinctPlainFileName) {
    std::set<std::string> names;
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        names.insert({c});
        names.insert({'.', c});
        names.insert({c, c});
    }
    std::set<std::string> fileNames;
    for (const std::string& name : names) {
        SCOPED_TRACE(Shown(name));
        const std::string fileName = EncodeName(name);
        ASSERT_FALSE(fileName.empty());
        EXPECT_NE(fileName.front(), '.');
        for (const char c : fileName) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && byte != '/') << "byte " << int{byte};
        }
        EXPECT_EQ(DecodeName(fileName), name);
        EXPECT_TRUE(fileNames.insert(fileName).second) << "shared with another name";
    }
}

// Files that the store did not write: a '%' must start an escape as EncodeName writes it.
TEST(FileStoreNames, RefusesFileNamesWithABrokenEscape) {
    for (const std::string fileName :
         {"%", "abc%", "%4", "abc%2", "%4G", "%G4", "%zz", "%2e", "%%"}) {
        EXPECT_FALSE(DecodeName(fileName).has_value()) << Shown(fileName);
    }
}

TEST(FileStoreKeyPaths, SplitsAtBackslashesAndRefusesEmptyOrZeroNames) {
    std::string deepPath = "k";
    for (int i = 1; i < 200; ++i) deepPath += "\\k";
    const struct {
        std::string path;
        std::optional<Names> names;
    } cases[] = {
        {"Software", Names{"Software"}},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5",
         Names{"Software", "Microsoft", "Windows", "CurrentVersion", "Uninstall", "Velmor 1.5"}},
        {"a/b\\..\\.", Names{"a/b", "..", "."}},  // slashes and dots are plain key names
        {"caf\xC3\xA9\\\xFF\\line\nbreak", Names{"caf\xC3\xA9", "\xFF", "line\nbreak"}},
        {deepPath, Names(200, "k")},
        {"", std::nullopt},
        {"\\", std::nullopt},
        {"\\Key", std::nullopt},
        {"Key\\", std::nullopt},
        {"Key\\\\Sub", std::nullopt},
        {"Nul\0Key"s, std::nullopt},
        {"Key\\Nul\0"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitKeyPath(c.path), c.names) << Shown(c.path);
    }
    EXPECT_FALSE(IsValidName(""));
    EXPECT_FALSE(IsValidName("a\0b"s));
}

// A string value and the bytes of its file; the file's data is the text and its terminating zero.
TEST(FileStoreValues, WritesStringsAsAHeaderAndTheTextWithItsZero) {
    const std::string megabyte(1 << 20, 'x');
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", "REG_SZ 1\n\0"s},
        {"Velmor 1.5", "REG_SZ 11\nVelmor 1.5\0"s},
        {"\"/opt/velmor tools/Setup.exe\" -u", "REG_SZ 33\n\"/opt/velmor tools/Setup.exe\" -u\0"s},
        {"line\nbreak", "REG_SZ 11\nline\nbreak\0"s},
        {"REG_SZ 4\nabc", "REG_SZ 13\nREG_SZ 4\nabc\0"s},  // a header inside the text is text
        {"a\0b"s, "REG_SZ 4\na\0b\0"s},                    // as are zeros inside it
        {"caf\xC3\xA9", "REG_SZ 6\ncaf\xC3\xA9\0"s},
        {megabyte, "REG_SZ 1048577\n" + megabyte + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.text));
        EXPECT_EQ(SerializeString(c.text), c.bytes);
        const auto value = ParseValue(c.bytes);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, ValueType::kString);
        EXPECT_EQ(value->data, c.text + '\0');
    }
}

// A damaged or foreign value file reads as no value, whatever its header says.
TEST(FileStoreValues, ReadsDamagedBytesAsNoValue) {
    const std::string damaged[] = {
        "",
        "REG_SZ 4",                             // the header only, without its line end
        "REG_SZ\nabc\0"s,                       // no size
        "REG_SZ 3\nabc",                        // no terminating zero
        "REG_SZ 9\nabc\0"s,                     // cut short
        "REG_SZ 2\nabc\0"s,                     // longer than the header says
        "REG_SZ 0\n",                           // not even the zero
        "REG_DWORD 4\n\1\0\0\0"s,               // another type
        "reg_sz 4\nabc\0"s,                     // the type's name in other letters
        "REG_SZ -4\nabc\0"s,                    // a sign
        "REG_SZ +4\nabc\0"s,                    // a sign
        "REG_SZ 4 \nabc\0"s,                    // a blank after the size
        "REG_SZ  4\nabc\0"s,                    // a blank before it
        "REG_SZ 0x4\nabc\0"s,                   // not decimal
        "REG_SZ 18446744073709551620\nabc\0"s,  // 2^64 + 4: too large for a size
        "REG_SZ 99999999999999999999999999\nabc\0"s,
    };
    for (const std::string& bytes : damaged) {
        EXPECT_FALSE(ParseValue(bytes).has_value()) << Shown(bytes);
    }
}

}  // namespace
}  // namespace velmor::setup::filestore
