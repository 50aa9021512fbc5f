#include "Look.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "IconPixels.h"

namespace velmor::setup::look {
namespace {

constexpr const char* kFontFamily = unit3::kFormFont.face;
// fonts-wine installs its fonts outside fontconfig's folders, so the file is added by hand.
constexpr const char* kWineFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

bool HaveDialogFontFamily() {
    if (QFontDatabase::hasFamily(kFontFamily)) return true;
    return QFontDatabase::addApplicationFont(kWineFontFile) >= 0 &&
           QFontDatabase::hasFamily(kFontFamily);
}

// The form sizes fonts by character height, as Windows does. The original font is a set of
// bitmaps whose character cell is taller than that (13 pixels for 8 points, 16 for 10 points); the
// free font holds the same bitmaps and is asked for by cell height.
int CellHeight(int characterHeight) {
    switch (characterHeight) {
        case 11:
            return 13;
        case 13:
            return 16;
        default:
            return (characterHeight * 16 + 6) / 13;
    }
}

}  // namespace

QFont DialogFont(int characterHeight) {
    static const bool available = HaveDialogFontFamily();  // adds the font file once per process
    if (available) {
        QFont font(kFontFamily);
        font.setPixelSize(CellHeight(characterHeight));
        // Qt offers only the first bitmap size of the font file; other sizes need a stand-in.
        const QFontInfo info(font);
        if (info.family() == kFontFamily && info.pixelSize() == font.pixelSize()) return font;
    }
    // Arial's metrics (Liberation Sans on Debian) come closest to the original's at other sizes.
    QFont standIn(QStringLiteral("Arial"));
    standIn.setStyleHint(QFont::SansSerif);
    standIn.setPixelSize(characterHeight);
    return standIn;
}

QImage SetupIcon() {
    const IconPixels pixels = SetupIconPixels();
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const IconColour pixel = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            const PaletteColour& colour = kStandardPalette[PaletteIndexOf(pixel)];
            const int alpha = pixel == IconColour::kTransparent ? 0 : 0xFF;
            image.setPixel(x, y, qRgba(colour.red, colour.green, colour.blue, alpha));
        }
    }
    return image;
}

}  // namespace velmor::setup::look
