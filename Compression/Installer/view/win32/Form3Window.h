// The wizard's window on plain Win32 windows and controls: the form Form3 with its six pages, each
// page a raised 430 x 300 panel on a navy ground. The window owns the wizard's logic (TForm3) and
// forwards its buttons and close requests to it; the logic moves, shows and hides the pages through
// WizardView.
//
// The window is built from the form description (wizard/Unit3Form.h). Controls carry fixed
// identifiers (ButtonId, LabelId, kRichEdit1Id, PanelId), from the numbers in their names, so that
// tests and accessibility tools can find them; the tab order is the order in which they are
// created.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "RegistryStore.h"
#include "Unit3.h"
#include "Unit3Form.h"
#include "WizardView.h"

namespace velmor::setup {

constexpr int ButtonId(int number) { return 1000 + number; }  // Button1 ... Button10
constexpr int LabelId(int number) { return 2000 + number; }   // Label1 ... Label12
constexpr int kRichEdit1Id = 3000 + unit3::NumberOf(unit3::kLicenseBox.name);
constexpr int PanelId(Panel panel) { return 4000 + static_cast<int>(panel); }

class Form3Window final : public WizardView {
  public:
    // Creates the window, still hidden, at its designed place with the welcome page shown and a
    // client area of one page. `instance` owns the window classes; `machine` is the store that
    // Install writes into and must outlive the window. Throws std::runtime_error when the window
    // cannot be created.
    Form3Window(HINSTANCE instance, RegistryStore& machine);
    // Destroys the window if it still exists.
    ~Form3Window() override;

    Form3Window(const Form3Window&) = delete;
    Form3Window& operator=(const Form3Window&) = delete;

    // Null once the window has been destroyed.
    HWND Handle() const { return hwnd_; }
    HWND PanelHandle(Panel panel) const { return panels_[static_cast<std::size_t>(panel)]; }
    TForm3& Form() { return *form_; }

    void Show();

    // Lets Tab, the arrow keys and the access keys move between and press the page's controls.
    // True when `message` was such a key and has been handled.
    bool HandleKeyboardNavigation(MSG& message);

    // WizardView
    void MovePanel(Panel panel, int top, int left) override;
    void SetPanelVisible(Panel panel, bool visible) override;
    PanelSize SizeOf(Panel panel) const override;
    void SetClientHeight(int height) override;
    void SetClientWidth(int width) override;
    void SetWindowStateNormal() override;
    void Close() override;

  private:
    struct GdiDeleter {
        void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
    };
    struct IconDeleter {
        void operator()(HICON icon) const { ::DestroyIcon(icon); }
    };
    using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDeleter>;
    using BrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiDeleter>;
    using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

    static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPanelMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

    void BuildPages(HINSTANCE instance);
    void AddPanel(HINSTANCE instance, const unit3::Page& page);
    void AddLabel(HWND panel, const unit3::Label& label);
    void AddButton(HWND panel, const unit3::Button& button);
    void AddLicenseBox(HWND panel);
    // The font or brush of the window's own, made once per window.
    HFONT Font(const unit3::Font& font);
    HBRUSH Brush(const unit3::Colour& colour);
    const unit3::Page* PageOf(HWND panel) const;
    void PaintPanel(const unit3::Page& page);
    void OnButton(int id);
    void SetClientSize(int width, int height);
    // Gives the focus to the first control of the page now shown when the focused one was hidden.
    void KeepFocusOnAVisibleControl();

    HWND hwnd_ = nullptr;
    std::array<HWND, 6> panels_{};  // children of the form, indexed by Panel
    HWND richEdit1_ = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    struct CachedFont {
        std::string face;
        int height;
        FontHandle handle;
    };
    struct CachedBrush {
        COLORREF colour;
        BrushHandle handle;
    };
    // Made on first use; freed after ~Form3Window has destroyed the controls that use them.
    std::vector<CachedFont> fonts_;
    std::vector<CachedBrush> brushes_;
    IconHandle icon_;
    std::unique_ptr<TForm3> form_;
};

}  // namespace velmor::setup
