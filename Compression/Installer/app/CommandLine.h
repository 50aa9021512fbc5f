// The argument text of a Windows program: what follows the program's own name in the process's
// command line.
#pragma once

#include <string>
#include <string_view>

namespace velmor::setup {

// Skips leading blanks and tabs, then the program name (from a leading quotation mark up to and
// including the next one, otherwise up to the next blank; a tab ends the name in either case),
// then the blanks and tabs that follow. The rest, unchanged, is the argument text.
std::string ArgumentTextOf(std::string_view commandLine);

}  // namespace velmor::setup
