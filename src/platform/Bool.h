// BOOL, the truth value that the program's classes take and give as the Win32 API does (an int:
// nonzero is true), declared once for the program's logic and the window framework alike.
#pragma once

namespace vanto {

using BOOL = int;

}  // namespace vanto
