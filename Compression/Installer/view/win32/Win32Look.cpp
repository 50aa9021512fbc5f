/*
 * Turns the form description's colours and fonts, and the shared icon pixels, into GDI objects.
 * System colours are read from the current scheme on each call, and fixed ones are built with RGB.
 * Fonts keep the face and the VCL height at normal weight. The icon is built from a 4-bit DIB
 * section and a 1-bit mask, which are deleted once the icon exists.
 */
#include "win32/Win32Look.h"

#include "IconPixels.h"

namespace velmor::setup::look {

// kNone leaves the switch and yields -1, which ColorRefOf takes as "use the stored RGB".
int SystemColourIndex(unit3::SystemColour colour) {
    switch (colour) {
        case unit3::SystemColour::kWindow:
            return COLOR_WINDOW;
        case unit3::SystemColour::kWindowText:
            return COLOR_WINDOWTEXT;
        case unit3::SystemColour::kButtonFace:
            return COLOR_BTNFACE;
        case unit3::SystemColour::kNone:
            break;
    }
    return -1;
}

COLORREF ColorRefOf(const unit3::Colour& colour) {
    const int system = SystemColourIndex(colour.system);
    // clNavy gives -1 and so RGB(0, 0, 0x80); clBtnFace gives GetSysColor(COLOR_BTNFACE), not its
    // stored F0 F0 F0.
    return system >= 0 ? ::GetSysColor(system) : RGB(colour.red, colour.green, colour.blue);
}

HFONT CreateFontOf(const unit3::Font& font) {
    // A negative height asks GDI for that character height, so -11 gives 11-pixel characters;
    // width 0 lets GDI pick it.
    return ::CreateFontA(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, font.face);
}

HICON CreateSetupIcon() {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD palette[16];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = kIconSize;
    // A top-down bitmap lets pixel row y be written to byte row y with no flipping.
    info.header.biHeight = -kIconSize;  // rows from the top
    info.header.biPlanes = 1;
    info.header.biBitCount = 4;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 16;
    for (std::size_t i = 0; i < kStandardPalette.size(); ++i) {
        const PaletteColour& colour = kStandardPalette[i];
        info.palette[i] = {colour.blue, colour.green, colour.red, 0};
    }

    void* colourBits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                                        DIB_RGB_COLORS, &colourBits, nullptr, 0);
    // Nothing has been made yet, so there is nothing to free on this path.
    if (colour == nullptr) return nullptr;
    constexpr int kColourRowBytes = kIconSize / 2;  // two pixels a byte, rows already 4-aligned
    constexpr int kMaskRowBytes = kIconSize / 8;    // one pixel a bit, rows already 2-aligned
    BYTE maskBits[kMaskRowBytes * kIconSize] = {};
    auto* colourBytes = static_cast<BYTE*>(colourBits);
    const IconPixels pixels = SetupIconPixels();
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const IconColour pixel = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            const auto index = static_cast<BYTE>(PaletteIndexOf(pixel));
            // The even pixel goes in the high nibble: x = 5 lands in the low nibble of byte 2 of
            // its row.
            BYTE& pair = colourBytes[y * kColourRowBytes + x / 2];
            pair = static_cast<BYTE>(x % 2 == 0 ? (pair & 0x0F) | (index << 4)
                                                : (pair & 0xF0) | index);
            if (pixel == IconColour::kTransparent) {
                // A set mask bit keeps the screen under the pixel; x = 9 sets bit 0x40 of byte 1.
                maskBits[y * kMaskRowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
    }
    HBITMAP mask = ::CreateBitmap(kIconSize, kIconSize, 1, 1, maskBits);
    // TRUE makes an icon rather than a cursor, so the zero hotspot is ignored.
    ICONINFO iconInfo{TRUE, 0, 0, mask, colour};
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&iconInfo) : nullptr;
    // The icon keeps its own copies of the bitmaps, so both are deleted here whether or not it was
    // made.
    if (mask != nullptr) ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

}  // namespace velmor::setup::look
