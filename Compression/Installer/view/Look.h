// The wizard window's fonts, colours and icon in Qt terms.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

namespace velmor::setup::look {

inline const QColor kNavy(0x00, 0x00, 0x80);        // the form's ground and the shapes' fill
inline const QColor kButtonFace(0xF0, 0xF0, 0xF0);  // the pages
inline const QColor kWindow(0xFF, 0xFF, 0xFF);      // the form's font colour, the licence ground
inline const QColor kBlack(0x00, 0x00, 0x00);

// "MS Sans Serif" with a character height of `characterHeight` pixels (the form's font height,
// 11 for 8 points and 13 for 10 points at 96 dpi). The font is taken from the system, else from
// Debian's fonts-wine; where neither offers the size, a sans-serif font of like metrics stands in.
QFont DialogFont(int characterHeight);

// The program's 32 x 32 icon: three overlapping discs, cyan (upper left, largest), green (right)
// and yellow (lower left), on a transparent ground, in the 16-colour palette.
QImage SetupIcon();

}  // namespace velmor::setup::look
