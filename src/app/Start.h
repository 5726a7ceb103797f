// The program's start, before the application object's InitInstance: the waits that need no
// window run beside the window system's own start. Called once by the backend's process entry
// (qt/Main.cpp, win32/WinMain.cpp), while the process has one thread.
#pragma once

namespace vanto {

void StartProgram();

}  // namespace vanto
