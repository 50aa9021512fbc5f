// The licence agreement that the wizard shows before installing, compiled in from
// resources/license.txt.
#pragma once

#include <string_view>

namespace velmor::setup {

// The agreement as lines of plain text, each ending in a line feed.
std::string_view LicenseText();

// The agreement as the licence box holds it: the last line without its line feed, which would
// otherwise start an empty line at the end of the box.
inline std::string_view LicenseBoxText() {
    std::string_view text = LicenseText();
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace velmor::setup
