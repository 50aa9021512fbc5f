#include "view/Look.h"

#include <QFontDatabase>
#include <QPainter>

#include "view/IconPixels.h"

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
    const auto colourOf = [](IconColour colour) {
        switch (colour) {
            case IconColour::kCyan:
                return QColor(0x00, 0xFF, 0xFF);
            case IconColour::kGreen:
                return QColor(0x00, 0xFF, 0x00);
            case IconColour::kYellow:
                return QColor(0xFF, 0xFF, 0x00);
            case IconColour::kBlack:
            case IconColour::kTransparent:
                break;
        }
        return kBlack;
    };
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);  // stays within the 16 colours
    painter.setPen(kBlack);
    for (const IconDisc& disc : kSetupIconDiscs) {
        painter.setBrush(colourOf(disc.colour));
        painter.drawEllipse(disc.left, disc.top, disc.diameter - 1, disc.diameter - 1);
    }
    return image;
}

}  // namespace velmor::setup::look
