// What the wizard's logic needs from a window: the toolkit's side of TForm3.
#pragma once

namespace velmor::setup {

// The wizard's pages, in their tab order.
enum class Panel { PanelMain, PanelLicense, PanelConfirm, PanelSuccess, PanelExit, PanelFailure };

struct PanelSize {
    int width;
    int height;
};

// Implemented by each toolkit's window. All calls come from the UI thread.
class WizardView {
  public:
    virtual ~WizardView() = default;

    virtual void MovePanel(Panel panel, int top, int left) = 0;
    virtual void SetPanelVisible(Panel panel, bool visible) = 0;
    virtual PanelSize SizeOf(Panel panel) const = 0;
    virtual void SetClientHeight(int height) = 0;
    virtual void SetClientWidth(int width) = 0;
    virtual void SetWindowStateNormal() = 0;

    // Asks the window to close. The window answers by calling TForm3::FormClose and closes only
    // when that allows it; closing the main window ends the program's message loop.
    virtual void Close() = 0;
};

}  // namespace velmor::setup
