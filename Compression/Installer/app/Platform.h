// The services the program's entry needs from its platform: message boxes and the application
// object that runs the wizard window. Each platform's view supplies them.
#pragma once

#include <string>

#include "store/RegistryStore.h"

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
