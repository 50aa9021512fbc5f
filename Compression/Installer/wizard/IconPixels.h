// The program's icon as pixels, which every view turns into its toolkit's icon, so that all of
// them show the same picture: 32 x 32, three overlapping discs with a black outline, cyan (upper
// left, largest), green (right) and yellow (lower left), on a transparent ground. Only colours of
// the standard 16-colour palette are used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor::setup {

enum class IconColour : std::uint8_t { kTransparent, kBlack, kCyan, kGreen, kYellow };

inline constexpr int kIconSize = 32;

struct IconDisc {
    IconColour colour;
    int left, top, diameter;
};

// Painted in this order: the cyan disc lies underneath, the others overlap it.
inline constexpr IconDisc kSetupIconDiscs[] = {
    {IconColour::kCyan, 1, 1, 22},
    {IconColour::kGreen, 13, 7, 18},
    {IconColour::kYellow, 2, 14, 17},
};

// Row by row from the top, kIconSize pixels a row.
using IconPixels = std::array<IconColour, kIconSize * kIconSize>;

IconPixels SetupIconPixels();

struct PaletteColour {
    std::uint8_t red, green, blue;
};

// The standard 16-colour palette in its usual order, as a 4-bit bitmap indexes it.
inline constexpr std::array<PaletteColour, 16> kStandardPalette = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0x80, 0x00, 0x00},  // 1 maroon
    {0x00, 0x80, 0x00},  // 2 green
    {0x80, 0x80, 0x00},  // 3 olive
    {0x00, 0x00, 0x80},  // 4 navy
    {0x80, 0x00, 0x80},  // 5 purple
    {0x00, 0x80, 0x80},  // 6 teal
    {0xC0, 0xC0, 0xC0},  // 7 silver
    {0x80, 0x80, 0x80},  // 8 grey
    {0xFF, 0x00, 0x00},  // 9 red
    {0x00, 0xFF, 0x00},  // 10 lime (the icon's green)
    {0xFF, 0xFF, 0x00},  // 11 yellow
    {0x00, 0x00, 0xFF},  // 12 blue
    {0xFF, 0x00, 0xFF},  // 13 fuchsia
    {0x00, 0xFF, 0xFF},  // 14 aqua (the icon's cyan)
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

// The palette entry that `colour` is drawn in. The transparent ground has black's entry; a view
// hides it with its icon's mask or alpha.
constexpr std::size_t PaletteIndexOf(IconColour colour) {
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
}

}  // namespace velmor::setup
