// What the program's entry needs besides the store: message boxes, and an application object
// that runs the wizard's window. Each view implements both; the entry knows only these interfaces.
#pragma once

#include <string>

#include "RegistryStore.h"

namespace velmor::setup {

// Message boxes without an owner window and without an icon.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;

    // Buttons Yes and No; true only for Yes (closing the box counts as No).
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // An OK button only.
    virtual void Inform(const std::string& caption, const std::string& text) = 0;
    // Reports an error that ended the wizard.
    virtual void ShowException(const std::string& what) = 0;
};

class WizardApplication {
  public:
    virtual ~WizardApplication() = default;

    // Creates the wizard window as the main window, installing into `machine`, and runs the
    // message loop until the window closes.
    virtual void Run(RegistryStore& machine) = 0;
};

}  // namespace velmor::setup
