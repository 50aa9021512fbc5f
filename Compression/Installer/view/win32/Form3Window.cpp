/*
 * Builds the wizard's window directly on Win32. Two window classes are registered, then a
 * top-level form and one child panel window per page are created. Each panel holds STATIC labels,
 * BUTTON controls and, on one page, a read-only EDIT box for the licence; TForm3 is created last.
 * Both window procedures find the Form3Window through the creation parameter, which is stored in
 * GWLP_USERDATA at WM_NCCREATE and cleared at WM_NCDESTROY. Panels paint their own ground, bevel
 * and shape, and route button clicks by control identifier to the button's onClick member. Fonts
 * and brushes are made on first use and cached.
 */
#include "win32/Form3Window.h"

#include <stdexcept>
#include <string>

#include "LicenseText.h"
#include "win32/Win32Look.h"

namespace velmor::setup {
namespace {

constexpr const char* kFormClass = "VelmorForm3";
constexpr const char* kPanelClass = "VelmorPanel";

// For a child window, CreateWindowEx takes the control identifier in its HMENU parameter.
HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// The button whose control has the identifier `id`, or null.
const unit3::Button* ButtonWithId(int id) {
    for (const unit3::Button& button : unit3::kButtons) {
        if (ButtonId(unit3::NumberOf(button.name)) == id) return &button;
    }
    return nullptr;
}

const unit3::Label* LabelWithId(int id) {
    for (const unit3::Label& label : unit3::kLabels) {
        if (LabelId(unit3::NumberOf(label.name)) == id) return &label;
    }
    return nullptr;
}

// Registers the form's and the pages' window classes once per process; later calls find them.
void RegisterWindowClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC panelProc) {
    WNDCLASSEXA form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = formProc;
    form.hInstance = instance;
    form.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    form.lpszClassName = kFormClass;  // no class brush: the form paints its own navy
    ::RegisterClassExA(&form);

    WNDCLASSEXA panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = panelProc;
    panel.hInstance = instance;
    panel.hCursor = form.hCursor;
    panel.lpszClassName = kPanelClass;  // no class brush: each page paints its own colour
    ::RegisterClassExA(&panel);
}

// The licence box's text with the line ends an edit control needs.
std::string LicenseForEditControl() {
    std::string text;
    for (const char c : LicenseBoxText()) {
        // A CR goes in before every LF: "a\nb" becomes "a\r\nb".
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

}  // namespace

// The return value of CreateWindowExA is not kept. hwnd_ is set inside FormProc at WM_NCCREATE,
// before CreateWindowExA returns, and the next check reads it from there.
Form3Window::Form3Window(HINSTANCE instance, RegistryStore& machine)
    : icon_(look::CreateSetupIcon()) {
    RegisterWindowClasses(instance, &FormProc, &PanelProc);
    // The designed bounds; the wizard's logic replaces the size with one page.
    const unit3::FormSettings& settings = unit3::kForm;
    ::CreateWindowExA(0, kFormClass, settings.caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      settings.designed.left, settings.designed.top, settings.designed.width,
                      settings.designed.height, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) throw std::runtime_error("the wizard's window could not be created");
    ::SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(Font(settings.font)), FALSE);
    if (icon_) {
        ::SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
        ::SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    }
    BuildPages(instance);
    // If any page could not be created, the form is destroyed here and an exception is thrown. The
    // destructor does not run for a constructor that throws, so this is the only cleanup of the
    // window.
    for (HWND panel : panels_) {
        if (panel == nullptr) {
            ::DestroyWindow(hwnd_);
            throw std::runtime_error("the wizard's pages could not be created");
        }
    }
    ::ShowWindow(PanelHandle(Panel::PanelMain), SW_SHOWNA);
    // Until form_ is set, OnButton and WM_CLOSE find it empty and do nothing.
    form_ = std::make_unique<TForm3>(*this, machine);
}

// hwnd_ is already null if the window was destroyed through WM_CLOSE, because WM_NCDESTROY clears
// it.
Form3Window::~Form3Window() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

void Form3Window::Show() {
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
}

// IsDialogMessage handles Tab, the arrow keys, access keys and Enter on this non-dialog window.
// When it returns true, the message has been handled and must not be dispatched again.
bool Form3Window::HandleKeyboardNavigation(MSG& message) {
    return hwnd_ != nullptr && ::IsDialogMessageA(hwnd_, &message) != FALSE;
}

void Form3Window::BuildPages(HINSTANCE instance) {
    // All panels come first, so PanelHandle is valid for every page in the second loop.
    for (const unit3::Page& page : unit3::kPages) AddPanel(instance, page);
    // The tables list each page's controls in their tab order, which is the order of creation.
    for (const unit3::Page& page : unit3::kPages) {
        HWND panel = PanelHandle(page.panel);
        for (const unit3::Label& label : unit3::kLabels) {
            if (label.page == page.panel) AddLabel(panel, label);
        }
        for (const unit3::Button& button : unit3::kButtons) {
            if (button.page == page.panel) AddButton(panel, button);
        }
        if (unit3::kLicenseBox.page == page.panel) AddLicenseBox(panel);
    }
}

void Form3Window::AddPanel(HINSTANCE instance, const unit3::Page& page) {
    // A control parent: Tab and the access keys reach the controls on the page.
    const unit3::Bounds& at = page.designed;
    // Created without WS_VISIBLE, so every page starts hidden. `this` is passed so PanelProc can
    // store it.
    panels_[static_cast<std::size_t>(page.panel)] = ::CreateWindowExA(
        WS_EX_CONTROLPARENT, kPanelClass, "", WS_CHILD | WS_CLIPSIBLINGS, at.left, at.top, at.width,
        at.height, hwnd_, ControlId(PanelId(page.panel)), instance, this);
}

void Form3Window::AddLabel(HWND panel, const unit3::Label& label) {
    HFONT font = Font(label.font);
    unit3::Bounds at = label.bounds;
    if (label.autoSize) {
        // Sized to its text; a wrapped label keeps its width.
        RECT text{0, 0, label.wordWrap ? at.width : 0, 0};
        if (HDC dc = ::GetDC(hwnd_)) {
            const HGDIOBJ previous = ::SelectObject(dc, font);
            ::DrawTextA(dc, label.caption, -1, &text,
                        DT_CALCRECT | DT_LEFT | (label.wordWrap ? DT_WORDBREAK : DT_SINGLELINE));
            ::SelectObject(dc, previous);
            ::ReleaseDC(hwnd_, dc);
        }
        // If GetDC failed, the rectangle is unchanged: the height is 0, and the width is the
        // designed width for a wrapped label and 0 otherwise.
        at.width = text.right;
        at.height = text.bottom;
    }
    // Labels get no WS_TABSTOP, so Tab skips them.
    HWND control =
        ::CreateWindowExA(0, "STATIC", label.caption,
                          WS_CHILD | WS_VISIBLE | (label.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP),
                          at.left, at.top, at.width, at.height, panel,
                          ControlId(LabelId(unit3::NumberOf(label.name))), nullptr, nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void Form3Window::AddButton(HWND panel, const unit3::Button& button) {
    const unit3::Bounds& at = button.bounds;
    HWND control = ::CreateWindowExA(
        0, "BUTTON", button.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, at.left,
        at.top, at.width, at.height, panel, ControlId(ButtonId(unit3::NumberOf(button.name))),
        nullptr, nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(unit3::kForm.font)), FALSE);
}

void Form3Window::AddLicenseBox(HWND panel) {
    const unit3::LicenseBox& box = unit3::kLicenseBox;
    richEdit1_ =
        ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                              ES_READONLY | ES_AUTOVSCROLL | ES_LEFT,
                          box.bounds.left, box.bounds.top, box.bounds.width, box.bounds.height,
                          panel, ControlId(kRichEdit1Id), nullptr, nullptr);
    ::SendMessageA(richEdit1_, WM_SETFONT, reinterpret_cast<WPARAM>(Font(box.font)), FALSE);
    ::SendMessageA(richEdit1_, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowTextA(richEdit1_, LicenseForEditControl().c_str());
}

// The cache is keyed by face and height only. Colour plays no part here, because text colour is
// set in WM_CTLCOLORSTATIC.
HFONT Form3Window::Font(const unit3::Font& font) {
    for (const CachedFont& cached : fonts_) {
        if (cached.height == font.height && cached.face == font.face) return cached.handle.get();
    }
    fonts_.push_back({font.face, font.height, FontHandle(look::CreateFontOf(font))});
    return fonts_.back().handle.get();
}

HBRUSH Form3Window::Brush(const unit3::Colour& colour) {
    // System colours use the shared brushes from GetSysColorBrush, which are not to be deleted, so
    // they skip the cache. SystemColourIndex is negative for a plain colour.
    const int system = look::SystemColourIndex(colour.system);
    if (system >= 0) return ::GetSysColorBrush(system);
    const COLORREF value = look::ColorRefOf(colour);
    for (const CachedBrush& cached : brushes_) {
        if (cached.colour == value) return cached.handle.get();
    }
    brushes_.push_back({value, BrushHandle(::CreateSolidBrush(value))});
    return brushes_.back().handle.get();
}

const unit3::Page* Form3Window::PageOf(HWND panel) const {
    for (const unit3::Page& page : unit3::kPages) {
        if (PanelHandle(page.panel) == panel) return &page;
    }
    return nullptr;
}

// Messages that arrive before WM_NCCREATE find no pointer in GWLP_USERDATA and go to
// DefWindowProcA.
LRESULT CALLBACK Form3Window::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Form3Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Form3Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    // WM_NCDESTROY is the last message. Clearing hwnd_ and the child handles stops the destructor
    // from destroying the window a second time.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->panels_ = {};
        self->richEdit1_ = self->focusBeforeDeactivation_ = nullptr;
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return self->OnFormMessage(message, wParam, lParam);
}

LRESULT CALLBACK Form3Window::PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Form3Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Form3Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // After WM_NCDESTROY the panel's pointer is removed, so no later message can reach
    // OnPanelMessage.
    if (self == nullptr || message == WM_NCDESTROY) {
        if (message == WM_NCDESTROY) ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return self->OnPanelMessage(hwnd, message, wParam, lParam);
}

LRESULT Form3Window::OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Returning nonzero tells Windows the background has been erased.
        case WM_ERASEBKGND: {
            // The form's colour wherever no page covers the client area.
            RECT client;
            ::GetClientRect(hwnd_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, Brush(unit3::kForm.colour));
            return 1;
        }
        // This covers the title bar's close button, Alt+F4 and Close(). For anything but caFree,
        // the window stays open.
        case WM_CLOSE:
            // Every close request goes through the wizard's logic; only caFree lets the window
            // go, and with it the program's message loop.
            if (form_ && form_->FormClose() == TCloseAction::caFree) {
                ::DestroyWindow(hwnd_);
                ::PostQuitMessage(0);
            }
            return 0;
        // IsDialogMessage turns Enter into WM_COMMAND with IDOK when no default push button
        // exists.
        case WM_COMMAND:
            // Enter sends IDOK to the window: it presses the focused button, as it would in the
            // original form. Escape (IDCANCEL) does nothing: no button is the cancel button.
            if (LOWORD(wParam) == IDOK) {
                HWND focus = ::GetFocus();
                // With no focus the id is 0, which matches no button.
                const int id = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
                if (ButtonWithId(id) != nullptr) {
                    ::SendMessageA(focus, BM_CLICK, 0, 0);
                }
            }
            return 0;
        // The focused control is remembered on deactivation, and WM_SETFOCUS gives it back on
        // reactivation. If it is gone or hidden, the first tab stop gets the focus instead.
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) focusBeforeDeactivation_ = ::GetFocus();
            return ::DefWindowProcA(hwnd_, message, wParam, lParam);
        case WM_SETFOCUS: {
            HWND target = focusBeforeDeactivation_;
            if (target == nullptr || !::IsChild(hwnd_, target) || !::IsWindowVisible(target)) {
                target = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE);
            }
            if (target != nullptr) ::SetFocus(target);
            return 0;
        }
        default:
            return ::DefWindowProcA(hwnd_, message, wParam, lParam);
    }
}

LRESULT Form3Window::OnPanelMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    const unit3::Page* page = PageOf(panel);
    // Messages sent during CreateWindowExA arrive before panels_ holds this panel's handle, so
    // PageOf finds no page for them.
    if (page == nullptr) return ::DefWindowProcA(panel, message, wParam, lParam);  // being created
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            ::GetClientRect(panel, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, Brush(page->colour));
            return 1;
        }
        case WM_PAINT:
            PaintPanel(*page);
            return 0;
        case WM_COMMAND:
            // Buttons send their notifications to their parent, the panel; LOWORD is the control's
            // identifier.
            if (HIWORD(wParam) == BN_CLICKED) OnButton(LOWORD(wParam));
            return 0;
        // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC rather than
        // WM_CTLCOLOREDIT.
        case WM_CTLCOLORSTATIC: {
            // The read-only licence box asks here too: its font's colour on its own. The labels
            // are drawn in their font's colour on the page's colour.
            auto dc = reinterpret_cast<HDC>(wParam);
            auto control = reinterpret_cast<HWND>(lParam);
            if (control == richEdit1_) {
                ::SetTextColor(dc, look::ColorRefOf(unit3::kLicenseBox.font.colour));
                ::SetBkColor(dc, look::ColorRefOf(unit3::kLicenseBox.colour));
                return reinterpret_cast<LRESULT>(Brush(unit3::kLicenseBox.colour));
            }
            if (const unit3::Label* label = LabelWithId(::GetDlgCtrlID(control))) {
                ::SetTextColor(dc, look::ColorRefOf(label->font.colour));
            }
            ::SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(Brush(page->colour));
        }
        default:
            return ::DefWindowProcA(panel, message, wParam, lParam);
    }
}

// The raised one-pixel bevel and the page's shape, if it has one.
void Form3Window::PaintPanel(const unit3::Page& page) {
    HWND panel = PanelHandle(page.panel);
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(panel, &paint);
    RECT client;
    ::GetClientRect(panel, &client);
    ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
    if (const unit3::Shape* shape = unit3::ShapeOn(page.panel)) {
        const HGDIOBJ previousBrush = ::SelectObject(dc, Brush(shape->brush));
        // The stock DC_PEN takes its colour from SetDCPenColor, so no pen has to be created. The
        // old colour and objects are put back afterwards.
        const HGDIOBJ previousPen = ::SelectObject(dc, ::GetStockObject(DC_PEN));
        const COLORREF previousPenColour = ::SetDCPenColor(dc, look::ColorRefOf(shape->pen));
        const unit3::Bounds& at = shape->bounds;
        ::Rectangle(dc, at.left, at.top, at.left + at.width, at.top + at.height);
        ::SetDCPenColor(dc, previousPenColour);
        ::SelectObject(dc, previousPen);
        ::SelectObject(dc, previousBrush);
    }
    ::EndPaint(panel, &paint);
}

void Form3Window::OnButton(int id) {
    const unit3::Button* button = ButtonWithId(id);
    // Calls the button's pointer-to-member handler on the TForm3 instance.
    if (form_ && button != nullptr) (form_.get()->*button->onClick)();
}

// SWP_NOSIZE makes the 0, 0 size ignored. SetWindowPos takes x before y, the reverse of this
// method's arguments.
void Form3Window::MovePanel(Panel panel, int top, int left) {
    ::SetWindowPos(PanelHandle(panel), nullptr, left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form3Window::SetPanelVisible(Panel panel, bool visible) {
    ::ShowWindow(PanelHandle(panel), visible ? SW_SHOWNA : SW_HIDE);
    // Hiding a page can hide the focused control, so the focus is moved.
    if (!visible) KeepFocusOnAVisibleControl();
}

void Form3Window::KeepFocusOnAVisibleControl() {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(hwnd_, focus) && ::IsWindowVisible(focus)) return;
    // The focus is moved only while the form is the active window, so a hidden page does not pull
    // focus into an inactive window.
    if (::GetActiveWindow() != hwnd_) return;
    if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
}

// Panels have no border styles, so the window rectangle's size equals the page's size.
PanelSize Form3Window::SizeOf(Panel panel) const {
    RECT bounds;
    ::GetWindowRect(PanelHandle(panel), &bounds);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

// AdjustWindowRectEx grows the client rectangle to the outer window size for the current styles,
// with no menu. SWP_NOMOVE keeps the position.
void Form3Window::SetClientSize(int width, int height) {
    RECT bounds{0, 0, width, height};
    ::AdjustWindowRectEx(&bounds, static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)));
    ::SetWindowPos(hwnd_, nullptr, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form3Window::SetClientHeight(int height) {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    // The client rectangle starts at 0, so right is the width and bottom is the height.
    SetClientSize(client.right, height);
}

void Form3Window::SetClientWidth(int width) {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    SetClientSize(width, client.bottom);
}

void Form3Window::SetWindowStateNormal() {
    // Only a minimised or maximised window is restored; a normal window is left alone.
    if (::IsIconic(hwnd_) || ::IsZoomed(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
}

// SendMessage handles WM_CLOSE before returning, so the window may already be destroyed when Close
// returns.
void Form3Window::Close() { ::SendMessageA(hwnd_, WM_CLOSE, 0, 0); }

}  // namespace velmor::setup
