// The machine-wide registry store the installer writes its uninstall entry into.
//
// Key paths are relative to the store's hive (HKEY_LOCAL_MACHINE for the installer) and use the
// backslash between key names, as the registry does. One implementation exists per platform.
#pragma once

#include <memory>
#include <string>

namespace velmor::setup {

// An open key. Destroying it closes the key; the key itself stays in the store.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;

    // Creates or replaces the string value `name` (REG_SZ). The stored data is `text` followed by
    // its terminating zero. Returns false when the value could not be written; a failed write
    // leaves the previous value, if any, as it was.
    virtual bool SetStringValue(const std::string& name, const std::string& text) = 0;
};

enum class DeleteKeyResult {
    kDeleted,  // the key and its values are gone
    kAbsent,   // there was no such key
    kRefused,  // the key exists and is still there (it has subkeys, or access was denied)
};

class RegistryStore {
  public:
    virtual ~RegistryStore() = default;

    // Opens the key at `path`, creating it and any missing parent keys first. Opening an existing
    // key leaves its values alone. Returns null when the key can neither be opened nor created.
    virtual std::unique_ptr<RegistryKey> CreateKey(const std::string& path) = 0;

    // Deletes the key at `path` together with its values. A key with subkeys is refused.
    virtual DeleteKeyResult DeleteKey(const std::string& path) = 0;
};

}  // namespace velmor::setup
