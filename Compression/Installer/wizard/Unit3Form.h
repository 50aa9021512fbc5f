// The form description of unit Unit3: the window that TForm3 drives, as plain data. It plays the
// part of the VCL form resource: the form's settings, its six pages and every shape, label, button
// and the licence box on them, with their names, bounds, captions, fonts, colours, tab order and
// the TForm3 handler each button is bound to. Every view builds its controls from these tables and
// adds only what its toolkit needs; no toolkit is known here.
//
// Bounds are in pixels at 96 pixels per inch, relative to the control's page (a page's to the
// form's client area). Font heights follow the VCL: negative, the character height in pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Unit3.h"
#include "WizardView.h"

namespace velmor::setup::unit3 {

// The colours of the system's scheme that the form uses; a view takes them from its platform where
// it has them.
enum class SystemColour { kNone, kWindow, kWindowText, kButtonFace };

// A VCL colour: fixed (clNavy, clBlack) or one of the system's (clWindow, clWindowText, clBtnFace).
// `red`, `green` and `blue` hold the colour itself, or for a system colour its value in the
// standard scheme, for views whose platform has no such colour.
struct Colour {
    std::uint8_t red, green, blue;
    SystemColour system;
};

inline constexpr Colour clNavy = {0x00, 0x00, 0x80, SystemColour::kNone};
inline constexpr Colour clBlack = {0x00, 0x00, 0x00, SystemColour::kNone};
inline constexpr Colour clWindow = {0xFF, 0xFF, 0xFF, SystemColour::kWindow};
inline constexpr Colour clWindowText = {0x00, 0x00, 0x00, SystemColour::kWindowText};
inline constexpr Colour clBtnFace = {0xF0, 0xF0, 0xF0, SystemColour::kButtonFace};

struct Bounds {
    int left, top, width, height;
};

// Every font of the form has no style and the default character set.
struct Font {
    const char* face;
    int height;  // -11 is 8 points, -13 is 10 points
    Colour colour;
};

struct FormSettings {
    const char* name;
    const char* caption;
    Bounds designed;  // the window's bounds as designed; TForm3 replaces the size with one page
    Colour colour;    // shown wherever no page covers the client area
    Font font;        // also the buttons' font
};

struct Page {
    Panel panel;
    const char* name;
    Bounds designed;  // where it lies in the designed form; TForm3 moves it to (0, 0) when shown
    Colour colour;
};

// A rectangle filled with `brush`, outlined one pixel wide with `pen`.
struct Shape {
    Panel page;
    const char* name;
    Bounds bounds;
    Colour brush;
    Colour pen;
};

struct Label {
    Panel page;
    const char* name;
    Bounds bounds;  // as designed; a label with autoSize takes the size of its text
    const char* caption;
    bool autoSize;
    bool wordWrap;
    Font font;
};

using Handler = void (TForm3::*)();

// In the form's font. An "&" in the caption marks the access key. No button is the default or the
// cancel button.
struct Button {
    Panel page;
    const char* name;
    Bounds bounds;
    const char* caption;
    int tabOrder;  // among the controls of its page
    Handler onClick;
};

// The licence agreement: read-only, with a vertical scroll bar; lines wrap at its width.
struct LicenseBox {
    Panel page;
    const char* name;
    Bounds bounds;
    int tabOrder;
    Font font;
    Colour colour;
};

inline constexpr int kPageWidth = 430;
inline constexpr int kPageHeight = 300;

inline constexpr Font kFormFont = {"MS Sans Serif", -11, clWindow};
inline constexpr Font kLabelFont = {"MS Sans Serif", -13, clBlack};

inline constexpr FormSettings kForm = {
    "Form3", "Software Installation", {16, 27, 992, 639}, clNavy, kFormFont,
};

// In their tab order, the order of Panel.
inline constexpr Page kPages[] = {
    {Panel::PanelMain, "PanelMain", {0, 0, kPageWidth, kPageHeight}, clBtnFace},
    {Panel::PanelLicense, "PanelLicense", {440, 0, kPageWidth, kPageHeight}, clBtnFace},
    {Panel::PanelConfirm, "PanelConfirm", {0, 310, kPageWidth, kPageHeight}, clBtnFace},
    {Panel::PanelSuccess, "PanelSuccess", {440, 310, kPageWidth, kPageHeight}, clBtnFace},
    {Panel::PanelExit, "PanelExit", {0, 620, kPageWidth, kPageHeight}, clBtnFace},
    {Panel::PanelFailure, "PanelFailure", {440, 620, kPageWidth, kPageHeight}, clBtnFace},
};

// One on every page but the licence page.
inline constexpr Bounds kShapeBounds = {8, 16, 89, 241};
inline constexpr Shape kShapes[] = {
    {Panel::PanelMain, "Shape1", kShapeBounds, clNavy, clBlack},
    {Panel::PanelConfirm, "Shape2", kShapeBounds, clNavy, clBlack},
    {Panel::PanelSuccess, "Shape3", kShapeBounds, clNavy, clBlack},
    {Panel::PanelExit, "Shape4", kShapeBounds, clNavy, clBlack},
    {Panel::PanelFailure, "Shape5", kShapeBounds, clNavy, clBlack},
};

// The fixed-size, word-wrapped labels all stand at left 120, 289 wide.
constexpr Label TextLabel(Panel page, const char* name, int top, int height, const char* caption) {
    return {page, name, {120, top, 289, height}, caption, false, true, kLabelFont};
}

// Page by page, from the top.
inline constexpr Label kLabels[] = {
    TextLabel(Panel::PanelMain, "Label6", 30, 43,
              "This program will install Velmor library on your computer."),
    TextLabel(Panel::PanelMain, "Label1", 78, 67,
              "You will be able to copy or move any files containing the library to any place on "
              "your computer and use them on that path without any additional reinstallation."),
    TextLabel(Panel::PanelMain, "Label2", 158, 67,
              "The only file which you should not be moved is Setup.exe because it will be used "
              "by the library's uninstaller."),
    TextLabel(Panel::PanelConfirm, "Label3", 30, 43,
              "The installer is ready to install Velmor library on your computer."),
    TextLabel(Panel::PanelConfirm, "Label5", 158, 67,
              "To continue, please, press button Install below."),
    TextLabel(Panel::PanelSuccess, "Label4", 30, 43,
              "Velmor library is successfully installed on your computer."),
    TextLabel(Panel::PanelSuccess, "Label8", 70, 43,
              "You can use it on any path where it is located."),
    TextLabel(Panel::PanelSuccess, "Label7", 134, 67,
              "To finish installation, please, press button Finish below."),
    // Sized to its text and not wrapped; 194 by 16 as designed.
    {Panel::PanelExit,
     "Label12",
     {120, 40, 194, 16},
     "Do you really want to exit Setup? ",
     true,
     false,
     {"MS Sans Serif", -13, clWindowText}},
    TextLabel(Panel::PanelFailure, "Label9", 30, 43,
              "Installation has not been completed successfully."),
    TextLabel(Panel::PanelFailure, "Label11", 54, 27, "Please, try again."),
};

// The forward button stands at left 224, the Cancel or No button at left 318; all at top 266,
// 75 by 23.
inline constexpr Bounds kForwardButton = {224, 266, 75, 23};
inline constexpr Bounds kBackButton = {318, 266, 75, 23};

// Page by page, in their tab order: on the exit page No comes before Exit, although it stands to
// the right of it.
inline constexpr Button kButtons[] = {
    {Panel::PanelMain, "Button1", kForwardButton, "&Next", 0, &TForm3::GoToLicense},
    {Panel::PanelMain, "Button2", kBackButton, "&Cancel", 1, &TForm3::Exit},
    {Panel::PanelLicense, "Button3", kForwardButton, "&Agree", 0, &TForm3::GoToConfirm},
    {Panel::PanelLicense, "Button4", kBackButton, "&Cancel", 1, &TForm3::Exit},
    {Panel::PanelConfirm, "Button5", kForwardButton, "&Install", 0, &TForm3::GoToInstall},
    {Panel::PanelConfirm, "Button6", kBackButton, "&Cancel", 1, &TForm3::Exit},
    {Panel::PanelSuccess, "Button7", kForwardButton, "&Finish", 0, &TForm3::ExitFinal},
    {Panel::PanelExit, "Button8", kBackButton, "&No", 0, &TForm3::ExitNo},
    {Panel::PanelExit, "Button9", kForwardButton, "&Exit", 1, &TForm3::ExitFinal},
    {Panel::PanelFailure, "Button10", kForwardButton, "&Finish", 0, &TForm3::ExitFinal},
};

// Follows its page's buttons in the tab order.
inline constexpr LicenseBox kLicenseBox = {
    Panel::PanelLicense,
    "RichEdit1",
    {64, 16, 353, 241},
    2,
    {"MS Sans Serif", -11, clBlack},
    clWindow,
};

// The number in a component's name ("Button10" gives 10), which views may use as an identifier.
constexpr int NumberOf(const char* name) {
    int number = 0;
    for (; *name != '\0'; ++name) {
        number = *name >= '0' && *name <= '9' ? number * 10 + (*name - '0') : 0;
    }
    return number;
}

// The page's shape, or null on a page without one.
constexpr const Shape* ShapeOn(Panel page) {
    for (const Shape& shape : kShapes) {
        if (shape.page == page) return &shape;
    }
    return nullptr;
}

namespace detail {
// Whether the tables list each page's controls in their tab order, as views that create controls
// in that order rely on: the buttons of a page 0, 1, ..., then the licence box.
constexpr bool ListedInTabOrder() {
    for (const Page& page : kPages) {
        int next = 0;
        for (const Button& button : kButtons) {
            if (button.page == page.panel && button.tabOrder != next++) return false;
        }
        if (kLicenseBox.page == page.panel && kLicenseBox.tabOrder != next) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::ListedInTabOrder(), "each page's controls must be listed in tab order");

}  // namespace velmor::setup::unit3
