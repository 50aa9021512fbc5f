// The real Win32 window in the test's own process (needs a display: Wine under Xvfb).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "IconPixels.h"
#include "LicenseText.h"
#include "TestMachine.h"
#include "win32/Form3Window.h"

namespace velmor::setup {
namespace {

using testing::TestMachine;

// All six pages, scanned by ShownPage and the layout test.
constexpr Panel kPanels[] = {Panel::PanelMain,    Panel::PanelLicense, Panel::PanelConfirm,
                             Panel::PanelSuccess, Panel::PanelExit,    Panel::PanelFailure};

std::string TextOf(HWND window) {
    // The length may be larger than the text; the buffer has room for the terminator and is then
    // cut to the count GetWindowTextA actually copied.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string ClassOf(HWND window) {
    // Class names are read into 63 characters plus terminator, which is enough for "Static",
    // "Button" and "Edit".
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// The window's bounds in its parent's client coordinates.
RECT BoundsInParent(HWND window) {
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

LOGFONTA FontOf(HWND window) {
    LOGFONTA font{};
    ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font,
                 &font);
    return font;
}

// Runs the messages that are waiting; true when one of them was WM_QUIT.
bool PumpMessages() {
    bool quit = false;
    MSG message;
    // PM_REMOVE drains the queue without blocking; WM_QUIT is noted but the loop keeps going, so
    // every waiting message is still handled.
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quit = true;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return quit;
}

class Form3WindowTest : public ::testing::Test {
  protected:
    // Each page is its own parent window, so controls are looked up by ID within the page.
    HWND Control(Panel panel, int id) const { return ::GetDlgItem(window.PanelHandle(panel), id); }
    void Click(Panel panel, int button) {
        ::SendMessageA(Control(panel, ButtonId(button)), BM_CLICK, 0, 0);
    }
    // The page that is shown, checked against the window: exactly one visible page, at (0, 0).
    std::optional<Panel> ShownPage() const {
        // Records a failure for a second visible page or for a page away from (0, 0), and still
        // returns the last visible page.
        std::optional<Panel> shown;
        for (Panel panel : kPanels) {
            if (!::IsWindowVisible(window.PanelHandle(panel))) continue;
            EXPECT_FALSE(shown) << "two pages visible";
            const RECT bounds = BoundsInParent(window.PanelHandle(panel));
            EXPECT_EQ(bounds.left, 0);
            EXPECT_EQ(bounds.top, 0);
            shown = panel;
        }
        return shown;
    }

    TestMachine machine;
    // Declared after machine, so the store exists when the window is built and outlives it.
    Form3Window window{::GetModuleHandleA(nullptr), machine.Store()};
};

TEST_F(Form3WindowTest, OpensAtItsPlaceWithOnePageOfClientArea) {
    window.Show();
    PumpMessages();
    HWND form = window.Handle();
    EXPECT_EQ(TextOf(form), "Software Installation");
    RECT client;
    ::GetClientRect(form, &client);
    EXPECT_EQ(client.right, 430);
    EXPECT_EQ(client.bottom, 300);
    RECT bounds;
    ::GetWindowRect(form, &bounds);
    // The form's outer top-left corner on the screen.
    EXPECT_EQ(bounds.left, 16);
    EXPECT_EQ(bounds.top, 27);
    const LONG_PTR style = ::GetWindowLongPtrA(form, GWL_STYLE);
    // Every flag must be fully present: a resizable frame, a system menu, and minimize and
    // maximize boxes.
    for (LONG_PTR flag : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
        EXPECT_EQ(style & flag, flag);
    }
    EXPECT_EQ(ShownPage(), Panel::PanelMain);

    HICON icon = reinterpret_cast<HICON>(::SendMessageA(form, WM_GETICON, ICON_BIG, 0));
    ICONINFO info{};
    ASSERT_TRUE(icon != nullptr && ::GetIconInfo(icon, &info));
    BITMAP colour{};
    ::GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
}

// The window's icon, pixel for pixel the icon that every view shows.
TEST_F(Form3WindowTest, ShowsTheIconOfThreeDiscs) {
    HICON icon = reinterpret_cast<HICON>(::SendMessageA(window.Handle(), WM_GETICON, ICON_BIG, 0));
    ICONINFO info{};
    ASSERT_TRUE(icon != nullptr && ::GetIconInfo(icon, &info));
    // Both bitmaps read as 32-bit pixels, rows from the top; the mask's set bits read as white.
    const auto read = [](HBITMAP bitmap) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = kIconSize;
        // A negative height requests rows from the top down, so pixel i lines up index for index
        // with the expected icon.
        format.bmiHeader.biHeight = -kIconSize;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::vector<RGBQUAD> pixels(kIconSize * kIconSize);
        HDC dc = ::GetDC(nullptr);
        const int rows =
            ::GetDIBits(dc, bitmap, 0, kIconSize, pixels.data(), &format, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, dc);
        // Fewer rows than expected yields an empty vector, which the size assertions below reject.
        return rows == kIconSize ? pixels : std::vector<RGBQUAD>{};
    };
    const std::vector<RGBQUAD> colour = read(info.hbmColor);
    const std::vector<RGBQUAD> mask = read(info.hbmMask);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ASSERT_EQ(colour.size(), std::size_t{kIconSize * kIconSize});
    ASSERT_EQ(mask.size(), colour.size());

    const IconPixels expected = SetupIconPixels();
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool transparent = expected[i] == IconColour::kTransparent;
        const PaletteColour& want = kStandardPalette[PaletteIndexOf(expected[i])];
        // A transparent pixel must have its mask bit set, and its colour is not checked; any other
        // pixel needs a clear mask bit and the palette colour's exact red, green and blue.
        const bool same =
            (mask[i].rgbRed != 0) == transparent &&
            (transparent || (colour[i].rgbRed == want.red && colour[i].rgbGreen == want.green &&
                             colour[i].rgbBlue == want.blue));
        if (!same) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(Form3WindowTest, LaysOutEveryPageAndControl) {
    // Every page fills the 430 by 300 client area and carries its PanelId as its control ID.
    for (Panel panel : kPanels) {
        HWND page = window.PanelHandle(panel);
        const RECT bounds = BoundsInParent(page);
        EXPECT_EQ(bounds.right - bounds.left, 430);
        EXPECT_EQ(bounds.bottom - bounds.top, 300);
        EXPECT_EQ(::GetDlgCtrlID(page), PanelId(panel));
    }
    // Bounds are left, top, right and bottom in page coordinates. A null text skips the text
    // check. Labels use a 13-pixel font and buttons an 11-pixel font.
    const struct {
        Panel panel;
        int id;
        const char* className;
        const char* text;
        RECT bounds;
        int fontHeight;
    } controls[] = {
        {Panel::PanelMain,
         LabelId(6),
         "Static",
         "This program will install Velmor library on your computer.",
         {120, 30, 409, 73},
         -13},
        {Panel::PanelMain, LabelId(1), "Static", nullptr, {120, 78, 409, 145}, -13},
        {Panel::PanelMain, LabelId(2), "Static", nullptr, {120, 158, 409, 225}, -13},
        {Panel::PanelMain, ButtonId(1), "Button", "&Next", {224, 266, 299, 289}, -11},
        {Panel::PanelMain, ButtonId(2), "Button", "&Cancel", {318, 266, 393, 289}, -11},
        {Panel::PanelLicense, kRichEdit1Id, "Edit", nullptr, {64, 16, 417, 257}, -11},
        {Panel::PanelLicense, ButtonId(3), "Button", "&Agree", {224, 266, 299, 289}, -11},
        {Panel::PanelLicense, ButtonId(4), "Button", "&Cancel", {318, 266, 393, 289}, -11},
        {Panel::PanelConfirm,
         LabelId(3),
         "Static",
         "The installer is ready to install Velmor library on your computer.",
         {120, 30, 409, 73},
         -13},
        {Panel::PanelConfirm,
         LabelId(5),
         "Static",
         "To continue, please, press button Install below.",
         {120, 158, 409, 225},
         -13},
        {Panel::PanelConfirm, ButtonId(5), "Button", "&Install", {224, 266, 299, 289}, -11},
        {Panel::PanelConfirm, ButtonId(6), "Button", "&Cancel", {318, 266, 393, 289}, -11},
        {Panel::PanelSuccess,
         LabelId(4),
         "Static",
         "Velmor library is successfully installed on your computer.",
         {120, 30, 409, 73},
         -13},
        {Panel::PanelSuccess,
         LabelId(8),
         "Static",
         "You can use it on any path where it is located.",
         {120, 70, 409, 113},
         -13},
        {Panel::PanelSuccess,
         LabelId(7),
         "Static",
         "To finish installation, please, press button Finish below.",
         {120, 134, 409, 201},
         -13},
        {Panel::PanelSuccess, ButtonId(7), "Button", "&Finish", {224, 266, 299, 289}, -11},
        {Panel::PanelExit, ButtonId(8), "Button", "&No", {318, 266, 393, 289}, -11},
        {Panel::PanelExit, ButtonId(9), "Button", "&Exit", {224, 266, 299, 289}, -11},
        {Panel::PanelFailure,
         LabelId(9),
         "Static",
         "Installation has not been completed successfully.",
         {120, 30, 409, 73},
         -13},
        {Panel::PanelFailure, LabelId(11), "Static", "Please, try again.", {120, 54, 409, 81}, -13},
        {Panel::PanelFailure, ButtonId(10), "Button", "&Finish", {224, 266, 299, 289}, -11},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(::testing::Message() << "control " << c.id);
        HWND control = Control(c.panel, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(ClassOf(control), c.className);
        if (c.text != nullptr) {
            EXPECT_EQ(TextOf(control), c.text);
        }
        const RECT bounds = BoundsInParent(control);
        EXPECT_EQ(bounds.left, c.bounds.left);
        EXPECT_EQ(bounds.top, c.bounds.top);
        EXPECT_EQ(bounds.right, c.bounds.right);
        EXPECT_EQ(bounds.bottom, c.bounds.bottom);
        const LOGFONTA font = FontOf(control);
        EXPECT_EQ(font.lfHeight, c.fontHeight);
        EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
        const LONG_PTR style = ::GetWindowLongPtrA(control, GWL_STYLE);
        // SS_LEFT is the word-wrapping left-aligned style.
        if (ClassOf(control) == "Static") {
            EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT) << "word-wrapped";
        }
        // A plain push button, not BS_DEFPUSHBUTTON, so Enter presses no button by default.
        if (ClassOf(control) == "Button") {
            EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button";
        }
    }

    // The exit question is sized to its one line of text.
    HWND label12 = Control(Panel::PanelExit, LabelId(12));
    EXPECT_EQ(TextOf(label12), "Do you really want to exit Setup? ");
    EXPECT_EQ(::GetWindowLongPtrA(label12, GWL_STYLE) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
    const RECT question = BoundsInParent(label12);
    EXPECT_EQ(question.left, 120);
    EXPECT_EQ(question.top, 40);
    // The question starts at x 120 like the other labels but is narrower than their 289-pixel
    // width, because it is sized to one line of text.
    EXPECT_GT(question.right - question.left, 100);
    EXPECT_LT(question.right - question.left, 289);
    EXPECT_EQ(FontOf(label12).lfHeight, -13);
}

TEST_F(Form3WindowTest, ShowsTheLicenceReadOnlyWithAVerticalScrollBar) {
    HWND box = Control(Panel::PanelLicense, kRichEdit1Id);
    const LONG_PTR style = ::GetWindowLongPtrA(box, GWL_STYLE);
    for (LONG_PTR flag : {LONG_PTR{ES_MULTILINE}, LONG_PTR{ES_READONLY}, LONG_PTR{WS_VSCROLL},
                          LONG_PTR{WS_TABSTOP}}) {
        EXPECT_EQ(style & flag, flag);
    }
    EXPECT_EQ(style & WS_HSCROLL, 0) << "lines wrap";
    std::string expected;
    // LicenseText separates lines with \n while the edit control holds \r\n, so each break is
    // expanded; the resize drops the two characters of the final break, which the box does not
    // show.
    for (char c : LicenseText()) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expected.resize(expected.size() - 2);
    EXPECT_EQ(TextOf(box), expected);
    // The wrapped licence fills at least 134 lines.
    EXPECT_GE(::SendMessageA(box, EM_GETLINECOUNT, 0, 0), 134);
}

// The tab order on each page, from its first control on.
TEST_F(Form3WindowTest, MovesThroughEachPageInItsTabOrder) {
    const struct {
        // Button numbers clicked in order; each click goes to whichever page holds that button.
        std::vector<int> buttonsToPage;  // pressed on the way, from the welcome page
        Panel page;
        std::vector<int> order;
    } cases[] = {
        {{}, Panel::PanelMain, {ButtonId(1), ButtonId(2)}},
        {{1}, Panel::PanelLicense, {ButtonId(3), ButtonId(4), kRichEdit1Id}},
        {{1, 3}, Panel::PanelConfirm, {ButtonId(5), ButtonId(6)}},
        {{2}, Panel::PanelExit, {ButtonId(8), ButtonId(9)}},
    };
    for (const auto& c : cases) {
        TestMachine otherMachine;
        // A fresh window for each case, so clicks from an earlier case do not carry over.
        Form3Window other(::GetModuleHandleA(nullptr), otherMachine.Store());
        for (int button : c.buttonsToPage) {
            for (Panel panel : kPanels) {
                // GetDlgItem returns null on pages without that button, so only the page that has
                // it receives the click.
                if (HWND b = ::GetDlgItem(other.PanelHandle(panel), ButtonId(button))) {
                    ::SendMessageA(b, BM_CLICK, 0, 0);
                }
            }
        }
        ASSERT_EQ(other.Form().GetCurrentPanel(), c.page);
        // A null start returns the first tab stop. Stepping twice the list's length checks that
        // the order wraps round; for the licence page the sequence is Agree, Cancel, the licence
        // box, then Agree again.
        HWND control = ::GetNextDlgTabItem(other.Handle(), nullptr, FALSE);
        for (std::size_t i = 0; i < c.order.size() * 2; ++i) {
            EXPECT_EQ(::GetDlgCtrlID(control), c.order[i % c.order.size()]) << "stop " << i;
            control = ::GetNextDlgTabItem(other.Handle(), control, FALSE);
        }
    }
}

// Close requests become the exit page; only Finish or Exit destroys the window and ends the loop.
TEST_F(Form3WindowTest, ClosesOnlyThroughFinishOrExit) {
    window.Show();
    PumpMessages();
    // Two close requests both leave the window alive on the exit page, with no WM_QUIT posted.
    for (int request = 0; request < 2; ++request) {
        ::SendMessageA(window.Handle(), WM_CLOSE, 0, 0);
        EXPECT_FALSE(PumpMessages()) << "no quit";
        ASSERT_NE(window.Handle(), nullptr);
        EXPECT_EQ(ShownPage(), Panel::PanelExit);
    }
    // No returns to the welcome page, because that is where the close request came from.
    Click(Panel::PanelExit, 8);  // No
    EXPECT_EQ(ShownPage(), Panel::PanelMain);
    Click(Panel::PanelMain, 1);  // Next
    EXPECT_EQ(ShownPage(), Panel::PanelLicense);
    Click(Panel::PanelLicense, 3);  // Agree
    EXPECT_EQ(ShownPage(), Panel::PanelConfirm);
    Click(Panel::PanelConfirm, 5);  // Install
    EXPECT_EQ(ShownPage(), Panel::PanelSuccess);
    EXPECT_TRUE(
        machine.KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor 1.5"));
    // The handle is saved first because window.Handle() is null after Finish.
    HWND form = window.Handle();
    Click(Panel::PanelSuccess, 7);  // Finish
    EXPECT_FALSE(::IsWindow(form));
    EXPECT_EQ(window.Handle(), nullptr);
    // Destroying the window through Finish posts WM_QUIT.
    EXPECT_TRUE(PumpMessages()) << "the message loop is told to end";
}

TEST_F(Form3WindowTest, PaintsNavyGroundRaisedPagesAndNavyShapes) {
    window.Show();
    // Enlarged, the window shows navy beside the page.
    ::SetWindowPos(window.Handle(), nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER);
    ::RedrawWindow(window.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    HDC dc = ::GetDC(window.Handle());
    // Points are in the form's client coordinates. The page sits at (0, 0), so (0, 0) and (429,
    // 299) are its two bevel corners.
    const struct {
        int x, y;
        COLORREF colour;
        const char* what;
    } pixels[] = {
        {500, 100, RGB(0, 0, 128), "the form's ground"},
        {0, 0, ::GetSysColor(COLOR_BTNHIGHLIGHT), "the bevel's upper left"},
        {429, 299, ::GetSysColor(COLOR_BTNSHADOW), "the bevel's lower right"},
        {110, 5, ::GetSysColor(COLOR_BTNFACE), "the page"},
        {8, 16, RGB(0, 0, 0), "the shape's outline"},
        {50, 100, RGB(0, 0, 128), "the shape"},
    };
    for (const auto& p : pixels) EXPECT_EQ(::GetPixel(dc, p.x, p.y), p.colour) << p.what;
    ::ReleaseDC(window.Handle(), dc);
}

}  // namespace
}  // namespace velmor::setup
