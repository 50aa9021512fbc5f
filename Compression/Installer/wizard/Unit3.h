// The installation wizard's logic: which page shows, what each button does, when the window may
// close. It drives a WizardView and knows no toolkit, so every view reuses it unchanged.
//
// Pages: welcome, licence agreement, ready to install, installed or failed, and an exit page that
// every other page reaches through Cancel or a close request. "No" on the exit page returns to the
// page it was reached from; the window closes only through Finish or Exit.
#pragma once

#include <cstdint>
#include <optional>

#include "RegistryStore.h"
#include "WizardView.h"

namespace velmor::setup {

// What a close request becomes.
enum class TCloseAction {
    caNone,  // refused: the window stays open
    caFree,  // the window closes and the program's message loop ends
};

class TForm3 {
  public:
    // Shows the welcome page and sizes the window's client area to one page. `view` and `machine`
    // (the store Install writes into) must outlive the form.
    TForm3(WizardView& view, RegistryStore& machine);

    TForm3(const TForm3&) = delete;
    TForm3& operator=(const TForm3&) = delete;

    // Event handlers, bound to the window's buttons and to its close requests.
    void GoToLicense();  // Next
    void GoToConfirm();  // Agree
    void GoToInstall();  // Install: registers the product, then shows the result
    void Exit();         // Cancel, and every close request before Finish or Exit
    void ExitNo();       // No on the exit page
    void ExitFinal();    // Finish, and Exit on the exit page
    TCloseAction FormClose();

    void ShowPanel(std::optional<Panel> panel);
    void GoToFailure();

    bool IsFinishing() const { return Finishing != 0; }
    std::optional<Panel> GetCurrentPanel() const { return CurrentPanel; }
    std::optional<Panel> GetPreviousPanel() const { return PreviousPanel; }

  private:
    WizardView& view_;
    RegistryStore& machine_;

    std::int32_t Finishing = 0;  // set by ExitFinal; until then close requests show the exit page
    std::optional<Panel> CurrentPanel;
    std::optional<Panel> PreviousPanel;
};

}  // namespace velmor::setup
