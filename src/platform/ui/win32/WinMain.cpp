// The process entry of the Windows program: the framework's process flow, whose result is the
// exit status. The command line is not read.
#include "platform/ui/win32/Win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return vanto::ui::AfxWinMain(); }
