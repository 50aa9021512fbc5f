// The program's entry: chooses between uninstall mode and the wizard.
#pragma once

#include <string>

#include "RegistryStore.h"
#include "WizardServices.h"

namespace velmor::setup {

// The argument text of a program started with `argc` and `argv`: the arguments after the
// program's name, joined by single blanks.
std::string ArgumentText(int argc, const char* const* argv);

// Runs Setup for `argumentText`. With the uninstall switch anywhere in it, asks for confirmation
// and, on Yes, deletes the uninstall entry and tells whether that worked; otherwise runs the
// wizard. Returns the process's exit code, 0 in every case.
int RunSetup(const std::string& argumentText, RegistryStore& machine, MessageBoxes& boxes,
             WizardApplication& application);

}  // namespace velmor::setup
