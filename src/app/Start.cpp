#include "app/Start.h"

#include "platform/gpu/AdapterQuery.h"
#include "platform/ui/Backend.h"
#include "settings/SettingsFile.h"

namespace vanto {

void StartProgram() {
  // The order matters, and what each step may do:
  //  1. the window backend settles the process's environment, for everything started after it;
  //  2. the adapter query starts (where the backend has a process of its own for it: while the
  //     process still has one thread);
  //  3. the settings file is read ahead beside it: the file is opened once and known to be a
  //     regular file before anything reads it, and only read; nothing is written, created or
  //     shown before the adapter enumeration has succeeded (InitInstance waits for it, and a
  //     failed one ends the run with nothing shown);
  //  4. the window system starts, so that the first window does not wait for it.
  // Each step is a no-op where its backend needs none (Win32, Direct3D 9, MSXML).
  ui::backend::PrepareStart();
  gpu::StartAdapterQuery();
  CSettingsFile::StartReading();
  ui::backend::StartWindowSystem();
}

}  // namespace vanto
