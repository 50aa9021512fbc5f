// The wizard window's colours, fonts and icon in Win32 terms.
#pragma once

#include <windows.h>

#include "Unit3Form.h"

namespace velmor::setup::look {

// The system's colour index (COLOR_WINDOW, ...) of a system colour; -1 for a fixed colour.
int SystemColourIndex(unit3::SystemColour colour);

// A system colour as the system's scheme has it now, a fixed one as it stands.
COLORREF ColorRefOf(const unit3::Colour& colour);

// The form's font `font` (its colour aside), of normal weight; the caller deletes it.
HFONT CreateFontOf(const unit3::Font& font);

// The program's icon (IconPixels.h), pixel for pixel, as a 4-bit colour bitmap on the standard
// palette with a mask for the transparent ground; null when the system cannot make it. The caller
// destroys it.
HICON CreateSetupIcon();

}  // namespace velmor::setup::look
