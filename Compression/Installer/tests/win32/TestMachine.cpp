#include "TestMachine.h"

#include "win32/PrivateKey.h"
#include "win32/Win32RegistryStore.h"

namespace velmor::setup::testing {

struct TestMachine::Parts {
    explicit Parts(Access access)
        : store(access == Access::kWritable ? HKEY_CURRENT_USER : NoKey(), key.Path()),
          inspection(HKEY_CURRENT_USER, key.Path()) {}

    PrivateKey key;
    Win32RegistryStore store;
    Win32RegistryStore inspection;
};

TestMachine::TestMachine(Access access) : parts_(std::make_unique<Parts>(access)) {}

TestMachine::~TestMachine() = default;

RegistryStore& TestMachine::Store() { return parts_->store; }

bool TestMachine::KeyExists(const std::string& path) const {
    return parts_->inspection.KeyExists(path);
}

bool TestMachine::Touched() const { return parts_->inspection.KeyExists(""); }

std::optional<TestMachine::Value> TestMachine::QueryValue(const std::string& path,
                                                          const std::string& name) const {
    const auto value = parts_->inspection.QueryValue(path, name);
    if (!value) return std::nullopt;
    return Value{value->type == REG_SZ, value->data};
}

std::vector<std::string> TestMachine::ValueNames(const std::string& path) const {
    return parts_->inspection.ValueNames(path);
}

std::vector<std::string> TestMachine::SubkeyNames(const std::string& path) const {
    return parts_->inspection.SubkeyNames(path);
}

}  // namespace velmor::setup::testing
