// The process entry of the Windows program: the program's start, then the framework's process
// flow, whose result is the exit status. The command line is not read.
#include "app/Start.h"
#include "platform/ui/Framework.h"
#include "platform/ui/win32/Win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  vanto::StartProgram();
  return vanto::ui::AfxWinMain();
}
