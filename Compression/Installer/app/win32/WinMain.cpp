// Setup on Windows: a GUI program without a console whose store is the system registry's
// HKEY_LOCAL_MACHINE.
#include <windows.h>

#include "CommandLine.h"
#include "SetupEntry.h"
#include "win32/Win32MessageBoxes.h"
#include "win32/Win32RegistryStore.h"
#include "win32/Win32WizardApplication.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace velmor::setup;
    // Derived here from the process's command line rather than taken from the run time's
    // argument, so that the text is the same whichever C run time the program is linked with.
    const std::string argumentText = ArgumentTextOf(::GetCommandLineA());
    Win32RegistryStore machine(HKEY_LOCAL_MACHINE);
    Win32MessageBoxes boxes;
    Win32WizardApplication application(instance);
    return RunSetup(argumentText, machine, boxes, application);
}
