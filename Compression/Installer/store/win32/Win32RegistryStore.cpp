/*
 * Maps the store onto the Windows registry below one hive and an optional base key. Every call
 * opens its own key through KeyHandle, which closes it at the end of its scope. CreateKey hands
 * its open key to a Win32RegistryKey for writing. DeleteKey reports kRefused only after checking
 * that the key is still there. The reading methods open keys for reading, query values in two
 * steps and enumerate names by index.
 */
#include "win32/Win32RegistryStore.h"

#include <algorithm>
#include <utility>

namespace velmor::setup {
namespace {

// Longest key or value name the registry allows, with its terminating zero.
constexpr DWORD kNameBufferSize = 16384;

// Owns an open key and closes it once.
class KeyHandle {
  public:
    KeyHandle() = default;
    explicit KeyHandle(HKEY key) : key_(key) {}
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY Get() const { return key_; }
    // Use this only on a handle that holds no key yet. The API writes the opened key into key_,
    // and this object then closes it.
    HKEY* Receive() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

// A path names a key only when every key name in it is non-empty.
bool IsValidKeyPath(const std::string& path) {
    // "A\B" passes; "", "\A", "A\" and "A\\B" do not.
    return !path.empty() && path.front() != '\\' && path.back() != '\\' &&
           path.find("\\\\") == std::string::npos && path.find('\0') == std::string::npos;
}

class Win32RegistryKey final : public RegistryKey {
  public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}

    bool SetStringValue(const std::string& name, const std::string& text) override {
        // c_str() supplies the terminating zero that size counts.
        const DWORD size = static_cast<DWORD>(text.size() + 1);  // with the terminating zero
        return ::RegSetValueExA(key_.Get(), name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()), size) == ERROR_SUCCESS;
    }

  private:
    KeyHandle key_;
};

// The names that RegEnumKeyExA (subkeys) or RegEnumValueA (values) lists for `key`, sorted.
std::vector<std::string> EnumerateNames(HKEY key, bool subkeys) {
    std::vector<std::string> names;
    std::string buffer(kNameBufferSize, '\0');
    for (DWORD index = 0;; ++index) {
        // Reset each time, because the call replaces it with the name's length, not counting the
        // terminator.
        DWORD length = kNameBufferSize;
        const LONG result = subkeys ? ::RegEnumKeyExA(key, index, buffer.data(), &length, nullptr,
                                                      nullptr, nullptr, nullptr)
                                    : ::RegEnumValueA(key, index, buffer.data(), &length, nullptr,
                                                      nullptr, nullptr, nullptr);
        // Ends at ERROR_NO_MORE_ITEMS, or at any other error, keeping the names listed so far.
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(buffer.data(), length);
    }
    // Sorted, so callers get the names in byte order whatever the index order is.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Win32RegistryStore::Win32RegistryStore(HKEY hive, std::string base)
    : hive_(hive), base_(std::move(base)) {}

std::string Win32RegistryStore::FullPath(const std::string& path) const {
    // With base "T", the path "A" gives "T\A", and an empty path gives "T" itself.
    if (base_.empty()) return path;
    return path.empty() ? base_ : base_ + '\\' + path;
}

std::unique_ptr<RegistryKey> Win32RegistryStore::CreateKey(const std::string& path) {
    if (!IsValidKeyPath(path)) return nullptr;
    HKEY key = nullptr;
    const LONG result =
        ::RegCreateKeyExA(hive_, FullPath(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return nullptr;
    // The returned key owns the handle and closes it when it is destroyed.
    return std::make_unique<Win32RegistryKey>(key);
}

DeleteKeyResult Win32RegistryStore::DeleteKey(const std::string& path) {
    if (!IsValidKeyPath(path)) return DeleteKeyResult::kAbsent;
    // RegDeleteKeyA removes only a key without subkeys.
    const LONG result = ::RegDeleteKeyA(hive_, FullPath(path).c_str());
    if (result == ERROR_SUCCESS) return DeleteKeyResult::kDeleted;
    if (result == ERROR_FILE_NOT_FOUND) return DeleteKeyResult::kAbsent;
    // Refused (subkeys, access) or failed otherwise: what counts is whether the key is still there.
    return KeyExists(path) ? DeleteKeyResult::kRefused : DeleteKeyResult::kAbsent;
}

bool Win32RegistryStore::KeyExists(const std::string& path) const {
    KeyHandle key;
    // The handle is closed as key leaves scope; only whether the open succeeded matters.
    return ::RegOpenKeyExA(hive_, FullPath(path).c_str(), 0, KEY_READ, key.Receive()) ==
           ERROR_SUCCESS;
}

std::optional<Win32Value> Win32RegistryStore::QueryValue(const std::string& path,
                                                         const std::string& name) const {
    KeyHandle key;
    if (::RegOpenKeyExA(hive_, FullPath(path).c_str(), 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first call, with no buffer, reports the size. If the value grows before the second call,
    // that call fails and the value reads as absent.
    if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string data(size, '\0');
    if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Trimmed to the size the second call reports, which can be smaller than the first.
    data.resize(size);
    return Win32Value{type, std::move(data)};
}

std::vector<std::string> Win32RegistryStore::ValueNames(const std::string& path) const {
    KeyHandle key;
    if (::RegOpenKeyExA(hive_, FullPath(path).c_str(), 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    return EnumerateNames(key.Get(), false);
}

std::vector<std::string> Win32RegistryStore::SubkeyNames(const std::string& path) const {
    KeyHandle key;
    if (::RegOpenKeyExA(hive_, FullPath(path).c_str(), 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    return EnumerateNames(key.Get(), true);
}

}  // namespace velmor::setup
