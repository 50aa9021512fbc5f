#include <gtest/gtest.h>

#include <algorithm>

#include "IconPixels.h"

namespace velmor::setup {
namespace {

IconColour At(const IconPixels& pixels, int x, int y) {
    return pixels[static_cast<std::size_t>(y * kIconSize + x)];
}

TEST(SetupIconPixels, DrawsThreeOutlinedDiscsOnATransparentGround) {
    const IconPixels pixels = SetupIconPixels();
    // Each disc shows its own colour where it lies on top.
    EXPECT_EQ(At(pixels, 8, 8), IconColour::kCyan) << "upper left";
    EXPECT_EQ(At(pixels, 25, 14), IconColour::kGreen) << "right";
    EXPECT_EQ(At(pixels, 8, 25), IconColour::kYellow) << "lower left";
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        EXPECT_EQ(At(pixels, x, y), IconColour::kTransparent) << x << ',' << y;
    }

    // Walking outwards from each disc's centre, the colour ends in a black outline before the
    // transparent ground.
    const struct {
        int x, y, dx, dy;
    } rays[] = {{8, 8, -1, 0}, {8, 8, 0, -1}, {25, 16, 1, 0}, {8, 25, 0, 1}, {8, 25, -1, 0}};
    for (const auto& ray : rays) {
        int x = ray.x, y = ray.y;
        while (At(pixels, x, y) != IconColour::kBlack) {
            ASSERT_NE(At(pixels, x, y), IconColour::kTransparent) << x << ',' << y;
            x += ray.dx;
            y += ray.dy;
        }
        EXPECT_EQ(At(pixels, x + ray.dx, y + ray.dy), IconColour::kTransparent) << x << ',' << y;
    }

    // The cyan disc is the largest: its colour spans the most columns, though the others cover
    // part of it.
    const auto span = [&](IconColour colour) {
        int first = kIconSize, last = -1;
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                if (At(pixels, x, y) != colour) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return last - first + 1;
    };
    EXPECT_GT(span(IconColour::kCyan), span(IconColour::kGreen));
    EXPECT_GT(span(IconColour::kCyan), span(IconColour::kYellow));
}

// The views draw each colour in its entry of the standard palette.
TEST(SetupIconPixels, DrawsEachColourInItsStandardPaletteEntry) {
    const struct {
        IconColour colour;
        std::uint8_t red, green, blue;
    } cases[] = {
        {IconColour::kBlack, 0x00, 0x00, 0x00},
        {IconColour::kCyan, 0x00, 0xFF, 0xFF},
        {IconColour::kGreen, 0x00, 0xFF, 0x00},
        {IconColour::kYellow, 0xFF, 0xFF, 0x00},
    };
    for (const auto& c : cases) {
        const PaletteColour& colour = kStandardPalette[PaletteIndexOf(c.colour)];
        EXPECT_EQ(colour.red, c.red) << static_cast<int>(c.colour);
        EXPECT_EQ(colour.green, c.green) << static_cast<int>(c.colour);
        EXPECT_EQ(colour.blue, c.blue) << static_cast<int>(c.colour);
    }
}

}  // namespace
}  // namespace velmor::setup
