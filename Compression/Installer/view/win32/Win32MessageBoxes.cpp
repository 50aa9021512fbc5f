/*
 * Shows the wizard's prompts and errors as modal message boxes with no owner window.
 */
#include "win32/Win32MessageBoxes.h"

#include <windows.h>

namespace velmor::setup {

bool Win32MessageBoxes::AskYesNo(const std::string& caption, const std::string& text) {
    // Any result other than IDYES, including a failed call, counts as no.
    return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}

void Win32MessageBoxes::Inform(const std::string& caption, const std::string& text) {
    ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

// Only exceptions get a fixed title and the stop icon.
void Win32MessageBoxes::ShowException(const std::string& what) {
    ::MessageBoxA(nullptr, what.c_str(), "Setup", MB_OK | MB_ICONSTOP);
}

}  // namespace velmor::setup
