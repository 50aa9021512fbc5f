// Module paths on Linux: the kernel's link for the executable, the loader's map for libraries.
#include "ModulePath.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace velmor::setup {
namespace {

constexpr std::size_t kPathBufferSize = 2048;  // room for 2047 characters and a terminating zero

}  // namespace

std::string GetModulePath(ModuleHandle module) {
    if (module != nullptr) {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
            map->l_name == nullptr) {
            return {};
        }
        const std::string path = map->l_name;
        // The loader leaves the name empty for the program itself; its path comes from below.
        if (!path.empty()) return path.size() < kPathBufferSize ? path : std::string();
    }
    char buffer[kPathBufferSize];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, kPathBufferSize - 1);
    // A link that fills the whole buffer may have been cut short: report no path then.
    if (length <= 0 || static_cast<std::size_t>(length) >= kPathBufferSize - 1) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace velmor::setup
