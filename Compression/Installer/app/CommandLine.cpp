/*
 * Cuts the program's name, whether quoted or not, and the blanks around it off a raw command line,
 * so that only the argument text is left.
 */
#include "CommandLine.h"

namespace velmor::setup {
namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ArgumentTextOf(std::string_view commandLine) {
    std::size_t i = 0;
    const std::size_t end = commandLine.size();
    while (i < end && IsBlankOrTab(commandLine[i])) ++i;
    // For `"C:\My App\setup.exe"  -u` the quoted name ends at the second quote, and the result is
    // `-u`.
    if (i < end && commandLine[i] == '"') {
        ++i;
        while (i < end && commandLine[i] != '"' && commandLine[i] != '\t') ++i;
        if (i < end && commandLine[i] == '"') ++i;
    } else {
        while (i < end && !IsBlankOrTab(commandLine[i])) ++i;
    }
    while (i < end && IsBlankOrTab(commandLine[i])) ++i;
    return std::string(commandLine.substr(i));
}

}  // namespace velmor::setup
