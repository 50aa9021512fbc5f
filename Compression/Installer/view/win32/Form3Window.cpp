#include "view/win32/Form3Window.h"

#include <stdexcept>
#include <string>

#include "resources/LicenseText.h"
#include "view/IconPixels.h"

namespace velmor::setup {
namespace {

constexpr const char* kFormClass = "VelmorForm3";
constexpr const char* kPanelClass = "VelmorPanel";
constexpr const char* kFontFace = "MS Sans Serif";
constexpr int kFormFontHeight = -11;   // 8 points at 96 pixels per inch
constexpr int kLabelFontHeight = -13;  // 10 points
constexpr int kPageWidth = 430;
constexpr int kPageHeight = 300;
constexpr int kButtonTop = 266;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kForwardButtonLeft = 224;
constexpr int kBackButtonLeft = 318;
constexpr int kLabelLeft = 120;
constexpr int kLabelWidth = 289;
constexpr COLORREF kNavy = RGB(0x00, 0x00, 0x80);
constexpr COLORREF kBlack = RGB(0x00, 0x00, 0x00);
constexpr RECT kShape = {8, 16, 8 + 89, 16 + 241};

// Button1 ... Button10 and the handler each is bound to.
using Handler = void (TForm3::*)();
constexpr Handler kButtonHandlers[] = {
    &TForm3::GoToLicense, &TForm3::Exit,      &TForm3::GoToConfirm, &TForm3::Exit,
    &TForm3::GoToInstall, &TForm3::Exit,      &TForm3::ExitFinal,   &TForm3::ExitNo,
    &TForm3::ExitFinal,   &TForm3::ExitFinal,
};
constexpr int kButtonCount = sizeof kButtonHandlers / sizeof kButtonHandlers[0];

HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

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
    panel.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    panel.lpszClassName = kPanelClass;
    ::RegisterClassExA(&panel);
}

HFONT CreateDialogFont(int height) {
    return ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, kFontFace);
}

// The icon in 16 colours: a 4-bit colour bitmap on the standard palette and a transparency mask.
HICON CreateSetupIcon() {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD palette[16];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = kIconSize;
    info.header.biHeight = -kIconSize;  // rows from the top
    info.header.biPlanes = 1;
    info.header.biBitCount = 4;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 16;
    const COLORREF standard[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
    };
    for (int i = 0; i < 16; ++i) {
        info.palette[i] = {GetBValue(standard[i]), GetGValue(standard[i]), GetRValue(standard[i]),
                           0};
    }
    const auto paletteIndex = [](IconColour colour) -> BYTE {
        switch (colour) {
            case IconColour::kCyan:
                return 14;
            case IconColour::kGreen:
                return 10;
            case IconColour::kYellow:
                return 11;
            case IconColour::kBlack:
            case IconColour::kTransparent:
                break;
        }
        return 0;
    };

    void* colourBits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                                        DIB_RGB_COLORS, &colourBits, nullptr, 0);
    if (colour == nullptr) return nullptr;
    constexpr int kColourRowBytes = kIconSize / 2;  // two pixels a byte, rows already 4-aligned
    constexpr int kMaskRowBytes = kIconSize / 8;    // one pixel a bit, rows already 2-aligned
    BYTE maskBits[kMaskRowBytes * kIconSize] = {};
    auto* colourBytes = static_cast<BYTE*>(colourBits);
    const IconPixels pixels = SetupIconPixels();
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const IconColour pixel = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            BYTE& pair = colourBytes[y * kColourRowBytes + x / 2];
            pair = static_cast<BYTE>(x % 2 == 0 ? (pair & 0x0F) | (paletteIndex(pixel) << 4)
                                                : (pair & 0xF0) | paletteIndex(pixel));
            if (pixel == IconColour::kTransparent) {
                maskBits[y * kMaskRowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
    }
    HBITMAP mask = ::CreateBitmap(kIconSize, kIconSize, 1, 1, maskBits);
    ICONINFO iconInfo{TRUE, 0, 0, mask, colour};
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&iconInfo) : nullptr;
    if (mask != nullptr) ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

// The licence with the line ends an edit control needs; the last line's end starts no new line.
std::string LicenseForEditControl() {
    std::string text;
    for (const char c : LicenseText()) {
        if (c == '\n') text += '\r';
        text += c;
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

}  // namespace

Form3Window::Form3Window(HINSTANCE instance, RegistryStore& machine)
    : formFont_(CreateDialogFont(kFormFontHeight)),
      labelFont_(CreateDialogFont(kLabelFontHeight)),
      navy_(::CreateSolidBrush(kNavy)),
      icon_(CreateSetupIcon()) {
    RegisterWindowClasses(instance, &FormProc, &PanelProc);
    // The designed bounds; the wizard's logic replaces the size with one page.
    ::CreateWindowExA(0, kFormClass, "Software Installation", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      16, 27, 992, 639, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) throw std::runtime_error("the wizard's window could not be created");
    ::SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), FALSE);
    if (icon_) {
        ::SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
        ::SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    }
    BuildPages(instance);
    for (HWND panel : panels_) {
        if (panel == nullptr) {
            ::DestroyWindow(hwnd_);
            throw std::runtime_error("the wizard's pages could not be created");
        }
    }
    ::ShowWindow(PanelHandle(Panel::PanelMain), SW_SHOWNA);
    form_ = std::make_unique<TForm3>(*this, machine);
}

Form3Window::~Form3Window() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

void Form3Window::Show() {
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
}

bool Form3Window::HandleKeyboardNavigation(MSG& message) {
    return hwnd_ != nullptr && ::IsDialogMessageA(hwnd_, &message) != FALSE;
}

void Form3Window::BuildPages(HINSTANCE instance) {
    // Where the pages lie in the designed form does not matter: each is moved to (0, 0) when shown.
    // They are created in their tab order, and so are the controls on each page.
    HWND main = AddPanel(instance, Panel::PanelMain, 0, 0);
    HWND license = AddPanel(instance, Panel::PanelLicense, 440, 0);
    HWND confirm = AddPanel(instance, Panel::PanelConfirm, 0, 310);
    HWND success = AddPanel(instance, Panel::PanelSuccess, 440, 310);
    HWND exitPage = AddPanel(instance, Panel::PanelExit, 0, 620);
    HWND failure = AddPanel(instance, Panel::PanelFailure, 440, 620);

    AddLabel(main, 6, 30, 43, "This program will install Velmor library on your computer.");
    AddLabel(main, 1, 78, 67,
             "You will be able to copy or move any files containing the library to any place on "
             "your computer and use them on that path without any additional reinstallation.");
    AddLabel(main, 2, 158, 67,
             "The only file which you should not be moved is Setup.exe because it will be used "
             "by the library's uninstaller.");
    AddButton(main, 1, kForwardButtonLeft, "&Next");
    AddButton(main, 2, kBackButtonLeft, "&Cancel");

    AddButton(license, 3, kForwardButtonLeft, "&Agree");
    AddButton(license, 4, kBackButtonLeft, "&Cancel");
    AddLicenseBox(license);

    AddLabel(confirm, 3, 30, 43,
             "The installer is ready to install Velmor library on your computer.");
    AddLabel(confirm, 5, 158, 67, "To continue, please, press button Install below.");
    AddButton(confirm, 5, kForwardButtonLeft, "&Install");
    AddButton(confirm, 6, kBackButtonLeft, "&Cancel");

    AddLabel(success, 4, 30, 43, "Velmor library is successfully installed on your computer.");
    AddLabel(success, 8, 70, 43, "You can use it on any path where it is located.");
    AddLabel(success, 7, 134, 67, "To finish installation, please, press button Finish below.");
    AddButton(success, 7, kForwardButtonLeft, "&Finish");

    // Sized to its text and not wrapped; No comes before Exit in the tab order.
    const char* const exitQuestion = "Do you really want to exit Setup? ";
    RECT textBounds{};
    if (HDC dc = ::GetDC(hwnd_)) {
        const HGDIOBJ previous = ::SelectObject(dc, labelFont_.get());
        ::DrawTextA(dc, exitQuestion, -1, &textBounds, DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
        ::SelectObject(dc, previous);
        ::ReleaseDC(hwnd_, dc);
    }
    label12_ = ::CreateWindowExA(
        0, "STATIC", exitQuestion, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, kLabelLeft, 40,
        textBounds.right, textBounds.bottom, exitPage, ControlId(LabelId(12)), nullptr, nullptr);
    ::SendMessageA(label12_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.get()), FALSE);
    AddButton(exitPage, 8, kBackButtonLeft, "&No");
    AddButton(exitPage, 9, kForwardButtonLeft, "&Exit");

    AddLabel(failure, 9, 30, 43, "Installation has not been completed successfully.");
    AddLabel(failure, 11, 54, 27, "Please, try again.");
    AddButton(failure, 10, kForwardButtonLeft, "&Finish");
}

HWND Form3Window::AddPanel(HINSTANCE instance, Panel panel, int left, int top) {
    // A control parent: Tab and the access keys reach the controls on the page.
    HWND handle = ::CreateWindowExA(WS_EX_CONTROLPARENT, kPanelClass, "",
                                    WS_CHILD | WS_CLIPSIBLINGS, left, top, kPageWidth, kPageHeight,
                                    hwnd_, ControlId(PanelId(panel)), instance, this);
    panels_[static_cast<std::size_t>(panel)] = handle;
    return handle;
}

// A fixed-size, word-wrapped label in the 10-point font.
void Form3Window::AddLabel(HWND panel, int number, int top, int height, const char* caption) {
    HWND label =
        ::CreateWindowExA(0, "STATIC", caption, WS_CHILD | WS_VISIBLE | SS_LEFT, kLabelLeft, top,
                          kLabelWidth, height, panel, ControlId(LabelId(number)), nullptr, nullptr);
    ::SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.get()), FALSE);
}

void Form3Window::AddButton(HWND panel, int number, int left, const char* caption) {
    HWND button = ::CreateWindowExA(
        0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, left, kButtonTop,
        kButtonWidth, kButtonHeight, panel, ControlId(ButtonId(number)), nullptr, nullptr);
    ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), FALSE);
}

void Form3Window::AddLicenseBox(HWND panel) {
    richEdit1_ =
        ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                              ES_READONLY | ES_AUTOVSCROLL | ES_LEFT,
                          64, 16, 353, 241, panel, ControlId(kRichEdit1Id), nullptr, nullptr);
    ::SendMessageA(richEdit1_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), FALSE);
    ::SendMessageA(richEdit1_, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowTextA(richEdit1_, LicenseForEditControl().c_str());
}

LRESULT CALLBACK Form3Window::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Form3Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Form3Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->panels_ = {};
        self->label12_ = self->richEdit1_ = self->focusBeforeDeactivation_ = nullptr;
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
    if (self == nullptr || message == WM_NCDESTROY) {
        if (message == WM_NCDESTROY) ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return self->OnPanelMessage(hwnd, message, wParam, lParam);
}

LRESULT Form3Window::OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            // Navy wherever no page covers the client area.
            RECT client;
            ::GetClientRect(hwnd_, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, navy_.get());
            return 1;
        }
        case WM_CLOSE:
            // Every close request goes through the wizard's logic; only caFree lets the window
            // go, and with it the program's message loop.
            if (form_ && form_->FormClose() == TCloseAction::caFree) {
                ::DestroyWindow(hwnd_);
                ::PostQuitMessage(0);
            }
            return 0;
        case WM_COMMAND:
            // Enter sends IDOK to the window: it presses the focused button, as it would in the
            // original form. Escape (IDCANCEL) does nothing: no button is the cancel button.
            if (LOWORD(wParam) == IDOK) {
                HWND focus = ::GetFocus();
                const int id = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
                if (id >= ButtonId(1) && id <= ButtonId(kButtonCount)) {
                    ::SendMessageA(focus, BM_CLICK, 0, 0);
                }
            }
            return 0;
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
    switch (message) {
        case WM_PAINT:
            PaintPanel(panel);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) OnButton(LOWORD(wParam));
            return 0;
        case WM_CTLCOLORSTATIC: {
            // The read-only licence box asks here too: black on the window colour. The labels are
            // black (the exit question in the window text colour) on the page's colour.
            auto dc = reinterpret_cast<HDC>(wParam);
            auto control = reinterpret_cast<HWND>(lParam);
            if (control == richEdit1_) {
                ::SetTextColor(dc, kBlack);
                ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
            }
            ::SetTextColor(dc, control == label12_ ? ::GetSysColor(COLOR_WINDOWTEXT) : kBlack);
            ::SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        default:
            return ::DefWindowProcA(panel, message, wParam, lParam);
    }
}

// The raised one-pixel bevel and, on every page but the licence page, the navy shape.
void Form3Window::PaintPanel(HWND panel) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(panel, &paint);
    RECT client;
    ::GetClientRect(panel, &client);
    ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
    if (panel != PanelHandle(Panel::PanelLicense)) {
        const HGDIOBJ previousBrush = ::SelectObject(dc, navy_.get());
        const HGDIOBJ previousPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
        ::Rectangle(dc, kShape.left, kShape.top, kShape.right, kShape.bottom);
        ::SelectObject(dc, previousPen);
        ::SelectObject(dc, previousBrush);
    }
    ::EndPaint(panel, &paint);
}

void Form3Window::OnButton(int id) {
    if (!form_ || id < ButtonId(1) || id > ButtonId(kButtonCount)) return;
    (form_.get()->*kButtonHandlers[id - ButtonId(1)])();
}

void Form3Window::MovePanel(Panel panel, int top, int left) {
    ::SetWindowPos(PanelHandle(panel), nullptr, left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form3Window::SetPanelVisible(Panel panel, bool visible) {
    ::ShowWindow(PanelHandle(panel), visible ? SW_SHOWNA : SW_HIDE);
    if (!visible) KeepFocusOnAVisibleControl();
}

void Form3Window::KeepFocusOnAVisibleControl() {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(hwnd_, focus) && ::IsWindowVisible(focus)) return;
    if (::GetActiveWindow() != hwnd_) return;
    if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
}

PanelSize Form3Window::SizeOf(Panel panel) const {
    RECT bounds;
    ::GetWindowRect(PanelHandle(panel), &bounds);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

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
    SetClientSize(client.right, height);
}

void Form3Window::SetClientWidth(int width) {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    SetClientSize(width, client.bottom);
}

void Form3Window::SetWindowStateNormal() {
    if (::IsIconic(hwnd_) || ::IsZoomed(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
}

void Form3Window::Close() { ::SendMessageA(hwnd_, WM_CLOSE, 0, 0); }

}  // namespace velmor::setup
