// The registry store on Linux: a tree of folders and files under one fixed root folder.
//
// - A key is a folder; its subkeys are subfolders, its values are regular files in it.
// - A value file holds a one-line header with the type and the data size, then the data:
//       REG_SZ 11\n<11 bytes: the text and its terminating zero>
// - Writing a value replaces its file atomically (temporary file in the key's folder, flush to
//   disk, rename over the old file, flush the folder), so a reader or a crash sees the old or the
//   new value, never a mixture. Left-over temporary files start with a dot and are never read.
// - Key and value names are stored as file names; '%', '/', control characters and a leading '.'
//   are written as %XX. Names are case-sensitive, a value cannot share its name with a subkey, and
//   the unnamed default value is not supported.
//
// Access follows the file system: who may not write a key's folder can neither open that key for
// writing nor create keys or values in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RegistryStore.h"
#include "linux/FileStoreEncoding.h"

namespace velmor::setup {

class FileRegistryStore final : public RegistryStore {
  public:
    // `root` is the folder that stands for the hive. It is created on first write if missing.
    explicit FileRegistryStore(std::string root);

    const std::string& Root() const { return root_; }

    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override;
    DeleteKeyResult DeleteKey(const std::string& path) override;

    // Reading, for inspection and tests. An invalid path reads as absent.
    bool KeyExists(const std::string& path) const;
    std::optional<StoredValue> QueryValue(const std::string& path, const std::string& name) const;
    std::vector<std::string> ValueNames(const std::string& path) const;   // sorted
    std::vector<std::string> SubkeyNames(const std::string& path) const;  // sorted

  private:
    // The folder of the key at `path`, or nothing when the path is not a valid key path.
    std::optional<std::string> KeyFolder(const std::string& path) const;

    std::string root_;
};

}  // namespace velmor::setup
