// Icons of the Qt build: the program's icon decoded once from its embedded .ico and shared for
// the process's life. An HICON is a pointer to the decoded pixels; Qt images are made from them
// only when a window shows one.
#pragma once

#include <QPixmap>

#include "platform/ui/Framework.h"

namespace vanto::ui::qt {

HICON LoadIcon(UINT id);         // null when there is no such icon
QPixmap IconPixmap(HICON icon);  // null for a handle that is no icon

}  // namespace vanto::ui::qt
