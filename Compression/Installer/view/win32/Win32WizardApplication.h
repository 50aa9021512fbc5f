// The application object on Windows: creates the wizard's window as the main window and runs the
// thread's message loop until that window is destroyed.
#pragma once

#include <windows.h>

#include "WizardServices.h"

namespace velmor::setup {

class Win32WizardApplication final : public WizardApplication {
  public:
    // `instance` is the program's module, which owns the window classes.
    explicit Win32WizardApplication(HINSTANCE instance) : instance_(instance) {}

    // Throws std::runtime_error when the window cannot be created.
    void Run(RegistryStore& machine) override;

  private:
    HINSTANCE instance_;
};

}  // namespace velmor::setup
