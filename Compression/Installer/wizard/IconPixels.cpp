#include "IconPixels.h"

namespace velmor::setup {
namespace {

// Whether the pixel (x, y) has its centre inside the disc (in doubled coordinates, so that centres
// and radii stay integers).
bool Covers(const IconDisc& disc, int x, int y) {
    const int dx = 2 * x + 1 - (2 * disc.left + disc.diameter);
    const int dy = 2 * y + 1 - (2 * disc.top + disc.diameter);
    return dx * dx + dy * dy <= disc.diameter * disc.diameter;
}

}  // namespace

IconPixels SetupIconPixels() {
    IconPixels pixels{};
    pixels.fill(IconColour::kTransparent);
    for (const IconDisc& disc : kSetupIconDiscs) {
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                if (!Covers(disc, x, y)) continue;
                // A covered pixel next to an uncovered one is the disc's outline.
                const bool edge = !Covers(disc, x - 1, y) || !Covers(disc, x + 1, y) ||
                                  !Covers(disc, x, y - 1) || !Covers(disc, x, y + 1);
                pixels[static_cast<std::size_t>(y * kIconSize + x)] =
                    edge ? IconColour::kBlack : disc.colour;
            }
        }
    }
    return pixels;
}

}  // namespace velmor::setup
