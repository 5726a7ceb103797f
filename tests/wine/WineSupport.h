// What the Windows tests need to know of the system they run on.
#pragma once

#include <windows.h>

namespace vanto::test {

// True under Wine, whose MSXML and file functions differ from Windows' in the ways that the
// tests name where they check them.
inline bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vanto::test
