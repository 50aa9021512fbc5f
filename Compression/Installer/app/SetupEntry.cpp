/*
 * Decides between uninstall mode and the wizard from the argument text. CSetup tests for the
 * switch and deletes the entry, MessageBoxes carries the dialogue, and WizardApplication runs the
 * wizard. Every path ends with exit code 0.
 */
#include "SetupEntry.h"

#include <exception>

#include "CSetup.h"

namespace velmor::setup {
namespace {

void RunUninstallMode(CSetup& setup, MessageBoxes& boxes) {
    const std::string& product = setup.ProductName;
    if (!boxes.AskYesNo(product, "Do you want to uninstall " + product + "?")) return;
    if (setup.DeleteUninstallEntry()) {
        boxes.Inform(product, product + " is uninstalled");
    } else {
        boxes.Inform(product, product + " could not be uninstalled");
    }
}

}  // namespace

std::string ArgumentText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        // For argv {"setup", "-u", "x"} this gives "-u x"; with no arguments the text is empty.
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

int RunSetup(const std::string& argumentText, RegistryStore& machine, MessageBoxes& boxes,
             WizardApplication& application) {
    CSetup setup(machine);
    if (setup.IsUninstallCommand(argumentText)) {
        RunUninstallMode(setup, boxes);
        return 0;
    }
    try {
        application.Run(machine);
    } catch (const std::exception& error) {
        boxes.ShowException(error.what());
    }
    return 0;
}

}  // namespace velmor::setup
