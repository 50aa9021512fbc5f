// A machine-wide registry store private to one test, removed with everything in it: on Linux a
// file store in a fresh temporary folder, on Windows a fresh key under
// HKEY_CURRENT_USER\Software\VelmorTest. The machine's own HKEY_LOCAL_MACHINE is never touched.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RegistryStore.h"

namespace velmor::setup::testing {

class TestMachine {
  public:
    enum class Access {
        kWritable,
        kUnwritable,  // no key can be created or opened for writing
    };

    explicit TestMachine(Access access = Access::kWritable);
    ~TestMachine();

    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    RegistryStore& Store();

    bool KeyExists(const std::string& path) const;
    // Whether anything at all has been created in the store.
    bool Touched() const;

    // A value as stored: whether its type is REG_SZ, and its bytes (for a string, the text and its
    // terminating zero).
    struct Value {
        bool isString;
        std::string data;
    };
    std::optional<Value> QueryValue(const std::string& path, const std::string& name) const;
    std::vector<std::string> ValueNames(const std::string& path) const;   // sorted
    std::vector<std::string> SubkeyNames(const std::string& path) const;  // sorted

  private:
    struct Backing;  // the platform's store and what it lives in
    std::unique_ptr<Backing> backing_;
};

}  // namespace velmor::setup::testing
