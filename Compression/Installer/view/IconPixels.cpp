#include "view/IconPixels.h"

namespace velmor::setup {
namespace {

struct Disc {
    IconColour colour;
    int left, top, diameter;

    // Whether the pixel (x, y) has its centre inside the disc (in doubled coordinates, so that
    // centres and radii stay integers).
    bool Covers(int x, int y) const {
        const int dx = 2 * x + 1 - (2 * left + diameter);
        const int dy = 2 * y + 1 - (2 * top + diameter);
        return dx * dx + dy * dy <= diameter * diameter;
    }
};

}  // namespace

IconPixels SetupIconPixels() {
    // Painted in this order: the cyan disc lies underneath, the others overlap it.
    constexpr Disc kDiscs[] = {
        {IconColour::kCyan, 1, 1, 22},
        {IconColour::kGreen, 13, 7, 18},
        {IconColour::kYellow, 2, 14, 17},
    };
    IconPixels pixels{};
    pixels.fill(IconColour::kTransparent);
    for (const Disc& disc : kDiscs) {
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                if (!disc.Covers(x, y)) continue;
                // A covered pixel next to an uncovered one is the disc's outline.
                const bool edge = !disc.Covers(x - 1, y) || !disc.Covers(x + 1, y) ||
                                  !disc.Covers(x, y - 1) || !disc.Covers(x, y + 1);
                pixels[static_cast<std::size_t>(y * kIconSize + x)] =
                    edge ? IconColour::kBlack : disc.colour;
            }
        }
    }
    return pixels;
}

}  // namespace velmor::setup
