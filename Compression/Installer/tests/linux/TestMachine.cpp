#include "TestMachine.h"

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup::testing {

// An unwritable store lies below a regular file, where no folder can be made.
struct TestMachine::Parts {
    explicit Parts(Access access)
        : store(access == Access::kWritable ? temp / "HKLM" : temp / "file/HKLM") {
        if (access == Access::kUnwritable) {
            std::ofstream(temp / "file") << "a file where the store belongs";
        }
    }

    TempFolder temp;
    FileRegistryStore store;
};

TestMachine::TestMachine(Access access) : parts_(std::make_unique<Parts>(access)) {}

TestMachine::~TestMachine() = default;

RegistryStore& TestMachine::Store() { return parts_->store; }

bool TestMachine::KeyExists(const std::string& path) const { return parts_->store.KeyExists(path); }

bool TestMachine::Touched() const { return std::filesystem::exists(parts_->store.Root()); }

std::optional<TestMachine::Value> TestMachine::QueryValue(const std::string& path,
                                                          const std::string& name) const {
    const auto value = parts_->store.QueryValue(path, name);
    if (!value) return std::nullopt;
    return Value{value->type == ValueType::kString, value->data};
}

std::vector<std::string> TestMachine::ValueNames(const std::string& path) const {
    return parts_->store.ValueNames(path);
}

std::vector<std::string> TestMachine::SubkeyNames(const std::string& path) const {
    return parts_->store.SubkeyNames(path);
}

}  // namespace velmor::setup::testing
