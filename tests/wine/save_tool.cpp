// What OK does, on the settings file of the current folder, for tests that arrange the folder
// from outside Wine (symbolic links): the three settings are read, then written as format 23,
// the first adapter (none here) and YUV off, and the file is saved. Exit status 0 when saved,
// 2 when refused, with the status on the error output.
#include <cstdio>

#include "adapters/AdapterList.h"
#include "settings/SettingsFile.h"

int main() {
  vanto::CAdapterList adapters;
  try {
    vanto::CSettingsFile settings(&adapters);
    settings.Open();
    settings.GetFormatIndex();
    settings.GetAdapterIndex();
    settings.GetUseYUV();
    settings.SetFormatIndex(1);
    settings.SetAdapterIndex(0);
    settings.SetUseYUV(0);
    settings.Save();
  } catch (const vanto::CStatusError& e) {
    std::fprintf(stderr, "refused: 0x%08lX\n", static_cast<unsigned long>(e.GetStatus()));
    return 2;
  }
  return 0;
}
