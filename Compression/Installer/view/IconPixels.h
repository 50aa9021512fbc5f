// The program's icon as pixels, for views that build their icon at run time: 32 x 32, three
// overlapping discs with a black outline, cyan (upper left, largest), green (right) and yellow
// (lower left), on a transparent ground. Only colours of the 16-colour palette are used.
#pragma once

#include <array>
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

}  // namespace velmor::setup
