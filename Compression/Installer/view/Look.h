// The wizard window's fonts, colours and icon in Qt terms.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include "Unit3Form.h"

namespace velmor::setup::look {

// Qt has no system colours of the form's scheme: they stand as their standard values.
inline QColor ColourOf(unit3::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

inline const QColor kNavy = ColourOf(unit3::clNavy);           // the form's ground, the shapes
inline const QColor kButtonFace = ColourOf(unit3::clBtnFace);  // the pages
inline const QColor kWindow = ColourOf(unit3::clWindow);       // the form's font colour
inline const QColor kBlack = ColourOf(unit3::clBlack);

// "MS Sans Serif" with a character height of `characterHeight` pixels (the form's font height,
// 11 for 8 points and 13 for 10 points at 96 dpi). The font is taken from the system, else from
// Debian's fonts-wine; where neither offers the size, a sans-serif font of like metrics stands in.
QFont DialogFont(int characterHeight);

// The form's font `font` (its colour aside): DialogFont of its character height.
inline QFont FontOf(const unit3::Font& font) { return DialogFont(-font.height); }

// The program's icon (IconPixels.h), pixel for pixel, its ground transparent.
QImage SetupIcon();

}  // namespace velmor::setup::look
