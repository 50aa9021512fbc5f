// The licence agreement that the wizard shows before installing (resources/license.txt).
#pragma once

#include <string_view>

namespace velmor::setup {

// The agreement as lines of plain text, each ending in a line feed.
std::string_view LicenseText();

}  // namespace velmor::setup
