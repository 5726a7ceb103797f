// What the framework's platform-neutral part (Framework.cpp) needs from a window backend beyond
// the operations declared in Framework.h. Each backend (qt/, win32/) implements these.
#pragma once

#include "platform/ui/Framework.h"

namespace vanto::ui::backend {

// The control with that id in the dialog's window, or null.
HWND GetDlgItem(HWND hDlg, int nID);

}  // namespace vanto::ui::backend
