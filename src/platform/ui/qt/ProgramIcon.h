// The program's icon on Linux, for VantoConfig's windows and the chooser's: one render of the
// SVG for each size, so that Qt draws the one that fits the screen's pixels.
#pragma once

#include <QIcon>

namespace vanto::ui::qt {

inline constexpr int kProgramIconSize = 32;  // its size in logical pixels, as icon 130's

QIcon ProgramIcon();

}  // namespace vanto::ui::qt
