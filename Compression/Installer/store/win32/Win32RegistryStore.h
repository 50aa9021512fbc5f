// The registry store on Windows: the system registry through its ANSI functions.
//
// Keys are created non-volatile with full access and default security; string values are stored
// as REG_SZ with their terminating zero counted in the data size.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "RegistryStore.h"

namespace velmor::setup {

struct Win32Value {
    DWORD type;        // REG_SZ, ...
    std::string data;  // the bytes as stored; for a string, the text and its terminating zero
};

class Win32RegistryStore final : public RegistryStore {
  public:
    // Key paths are taken relative to `hive` (a predefined key such as HKEY_LOCAL_MACHINE, or any
    // open key that outlives the store), below the key `base` when that is not empty.
    explicit Win32RegistryStore(HKEY hive, std::string base = {});

    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override;
    DeleteKeyResult DeleteKey(const std::string& path) override;

    // Reading, for inspection and tests. An empty path names `base` itself.
    bool KeyExists(const std::string& path) const;
    std::optional<Win32Value> QueryValue(const std::string& path, const std::string& name) const;
    std::vector<std::string> ValueNames(const std::string& path) const;   // sorted
    std::vector<std::string> SubkeyNames(const std::string& path) const;  // sorted

  private:
    std::string FullPath(const std::string& path) const;

    HKEY hive_;
    std::string base_;
};

}  // namespace velmor::setup
