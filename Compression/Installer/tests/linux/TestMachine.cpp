/*
 * Backs TestMachine on Linux with a FileRegistryStore inside a fresh TempFolder. Each query
 * forwards to the store, and QueryValue reduces a stored value to whether its type is a string,
 * plus its bytes. An unwritable machine places the store's root below a regular file, so that any
 * attempt to create folders there fails.
 */
#include "TestMachine.h"

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "linux/FileRegistryStore.h"

namespace velmor::setup::testing {

// An unwritable store lies below a regular file, where no folder can be made.
struct TestMachine::Backing {
    // temp is declared before store, so it is constructed first and is usable in store's
    // initializer, and it is destroyed after the store.
    explicit Backing(Access access)
        : store(access == Access::kWritable ? temp / "HKLM" : temp / "file/HKLM") {
        if (access == Access::kUnwritable) {
            // Makes temp/file a regular file, so no folder can ever be created at temp/file/HKLM.
            std::ofstream(temp / "file") << "a file where the store belongs";
        }
    }

    TempFolder temp;
    FileRegistryStore store;
};

TestMachine::TestMachine(Access access) : backing_(std::make_unique<Backing>(access)) {}

TestMachine::~TestMachine() = default;

RegistryStore& TestMachine::Store() { return backing_->store; }

bool TestMachine::KeyExists(const std::string& path) const {
    return backing_->store.KeyExists(path);
}

// The store's root is not created here, so it exists only once something has been written.
bool TestMachine::Touched() const { return std::filesystem::exists(backing_->store.Root()); }

std::optional<TestMachine::Value> TestMachine::QueryValue(const std::string& path,
                                                          const std::string& name) const {
    const auto value = backing_->store.QueryValue(path, name);
    if (!value) return std::nullopt;
    // Keeps only whether the type is a string and the raw bytes, including a string's terminating
    // zero.
    return Value{value->type == ValueType::kString, value->data};
}

std::vector<std::string> TestMachine::ValueNames(const std::string& path) const {
    return backing_->store.ValueNames(path);
}

std::vector<std::string> TestMachine::SubkeyNames(const std::string& path) const {
    return backing_->store.SubkeyNames(path);
}

}  // namespace velmor::setup::testing
