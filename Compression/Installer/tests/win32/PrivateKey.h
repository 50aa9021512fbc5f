// A fresh key under HKEY_CURRENT_USER\Software\VelmorTest for one test, deleted with its subkeys
// and values when the test ends. Tests of the Windows store write here, never into
// HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>

#include <random>
#include <string>

namespace velmor::setup::testing {

class PrivateKey {
  public:
    static constexpr const char* kTestRoot = "Software\\VelmorTest";

    PrivateKey() {
        std::random_device random;
        path_ = std::string(kTestRoot) + "\\" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(random()) + std::to_string(random());
    }
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;
    ~PrivateKey() {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
        // The shared parent stays: deleting it when it looks empty would race with a test in
        // another process that is just creating its own key below it.
    }

    // Relative to HKEY_CURRENT_USER; the key itself does not exist until something creates it.
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// A handle that names no open key: every registry call on it fails.
inline HKEY NoKey() { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x0BADF00C)); }

}  // namespace velmor::setup::testing
