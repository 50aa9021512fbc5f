/*
 * Backs TestMachine with a private key under HKEY_CURRENT_USER, which is deleted when the machine
 * goes. The code under test writes through store, while the checks read through inspection on the
 * same key. With read-only access, store is opened on NoKey, so every write fails while inspection
 * still sees the real key.
 */
#include "TestMachine.h"

#include "win32/PrivateKey.h"
#include "win32/Win32RegistryStore.h"

namespace velmor::setup::testing {

struct TestMachine::Backing {
    // Members initialize in declaration order, and key comes first, so key.Path() is already set
    // when both stores use it.
    explicit Backing(Access access)
        : store(access == Access::kWritable ? HKEY_CURRENT_USER : NoKey(), key.Path()),
          inspection(HKEY_CURRENT_USER, key.Path()) {}

    PrivateKey key;
    Win32RegistryStore store;
    Win32RegistryStore inspection;
};

TestMachine::TestMachine(Access access) : backing_(std::make_unique<Backing>(access)) {}

TestMachine::~TestMachine() = default;

RegistryStore& TestMachine::Store() { return backing_->store; }

bool TestMachine::KeyExists(const std::string& path) const {
    return backing_->inspection.KeyExists(path);
}

// The empty path means the private key itself, which exists only once something has created a key
// through store.
bool TestMachine::Touched() const { return backing_->inspection.KeyExists(""); }

std::optional<TestMachine::Value> TestMachine::QueryValue(const std::string& path,
                                                          const std::string& name) const {
    const auto value = backing_->inspection.QueryValue(path, name);
    if (!value) return std::nullopt;
    // Only the string flag and the raw data are kept. Data of any other type is returned as it was
    // read.
    return Value{value->type == REG_SZ, value->data};
}

std::vector<std::string> TestMachine::ValueNames(const std::string& path) const {
    return backing_->inspection.ValueNames(path);
}

std::vector<std::string> TestMachine::SubkeyNames(const std::string& path) const {
    return backing_->inspection.SubkeyNames(path);
}

}  // namespace velmor::setup::testing
