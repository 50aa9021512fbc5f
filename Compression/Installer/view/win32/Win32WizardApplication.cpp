#include "win32/Win32WizardApplication.h"

#include "win32/Form3Window.h"

namespace velmor::setup {

void Win32WizardApplication::Run(RegistryStore& machine) {
    Form3Window form3(instance_, machine);
    form3.Show();
    MSG message;
    // The window's destruction posts WM_QUIT, which ends the loop (GetMessageA answers 0).
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (form3.HandleKeyboardNavigation(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

}  // namespace velmor::setup
