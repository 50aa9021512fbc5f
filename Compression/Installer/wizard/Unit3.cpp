/*
 * Runs the wizard's page flow over a WizardView. Each handler picks a page, and ShowPanel moves
 * that page to the origin, shows it, hides the old one and remembers it for ExitNo. Close requests
 * lead to the exit page until ExitFinal sets Finishing.
 */
#include "Unit3.h"

#include "CSetup.h"

namespace velmor::setup {

// The welcome page's own size becomes the client area, 430 x 300 with the shipped tables.
TForm3::TForm3(WizardView& view, RegistryStore& machine) : view_(view), machine_(machine) {
    ShowPanel(Panel::PanelMain);
    const PanelSize page = view_.SizeOf(Panel::PanelMain);
    view_.SetClientHeight(page.height);
    view_.SetClientWidth(page.width);
    view_.MovePanel(Panel::PanelMain, 0, 0);
    view_.SetWindowStateNormal();
}

void TForm3::GoToLicense() { ShowPanel(Panel::PanelLicense); }

void TForm3::GoToConfirm() { ShowPanel(Panel::PanelConfirm); }

void TForm3::GoToInstall() {
    CSetup setup(machine_);
    if (setup.Install()) {
        ShowPanel(Panel::PanelSuccess);
    } else {
        GoToFailure();
    }
}

void TForm3::GoToFailure() { ShowPanel(Panel::PanelFailure); }

void TForm3::Exit() { ShowPanel(Panel::PanelExit); }

void TForm3::ExitNo() { ShowPanel(PreviousPanel); }

void TForm3::ExitFinal() {
    Finishing = 1;
    view_.Close();
}

TCloseAction TForm3::FormClose() {
    if (Finishing != 0) return TCloseAction::caFree;
    Exit();
    return TCloseAction::caNone;
}

void TForm3::ShowPanel(std::optional<Panel> panel) {
    // Returns early on the current page, so a repeated Exit on the exit page keeps PreviousPanel
    // pointing back.
    if (panel == CurrentPanel) return;
    if (panel) {
        view_.MovePanel(*panel, 0, 0);
        // The new page is shown before the old one is hidden.
        view_.SetPanelVisible(*panel, true);
    }
    if (CurrentPanel) view_.SetPanelVisible(*CurrentPanel, false);
    PreviousPanel = CurrentPanel;
    CurrentPanel = panel;
}

}  // namespace velmor::setup
