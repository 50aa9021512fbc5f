#include <gtest/gtest.h>

#include "CommandLine.h"

namespace velmor::setup {
namespace {

TEST(ArgumentTextOf, SkipsTheProgramNameAndTheBlanksAroundIt) {
    const struct {
        const char* commandLine;
        const char* argumentText;
    } cases[] = {
        {"", ""},
        {"Setup.exe", ""},
        {"Setup.exe -u", "-u"},
        {"Setup.exe\t-u", "-u"},
        {" \t Setup.exe \t -u  /q ", "-u  /q "},  // what follows is kept as it stands
        {"Setup.exe -u\t\"a b\"", "-u\t\"a b\""},
        // A quoted name ends at the next quotation mark, which goes with it.
        {"\"C:\\Program Files\\Velmor\\Setup.exe\" -u", "-u"},
        {"\"C:\\Program Files\\x-u\\Setup.exe\"", ""},  // the program's path is not arguments
        {"\"C:\\Tools\\Setup.exe\"-update", "-update"},
        {"\"C:\\Tools\\Setup.exe", ""},  // no closing quotation mark: all of it is the name
        {"\"\" -u", "-u"},
        // Unquoted, a blank ends the name, even inside a folder name.
        {"C:\\Program Files\\Setup.exe -u", "Files\\Setup.exe -u"},
        // A tab ends the name in either case.
        {"C:\\Tools\\Setup.exe\t/q", "/q"},
        {"\"C:\\Tools\\Set\tup.exe\" -u", "up.exe\" -u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArgumentTextOf(c.commandLine), c.argumentText) << '[' << c.commandLine << ']';
    }
}

}  // namespace
}  // namespace velmor::setup
