// The frame a window manager on X11 gives a dialog of fixed size: moved and closed, nothing
// else. Qt's own Motif hints always allow resizing; window managers that read the hints for a
// caption's buttons and the actions they allow (xfwm4 among them) then offer it.
#pragma once

class QWidget;

namespace vanto::ui::qt {

// Replaces the window's Motif hints with "move and close; border, title and window menu" before
// it is shown. Nothing on other window systems.
void AskForFixedFrame(QWidget& window);

}  // namespace vanto::ui::qt
