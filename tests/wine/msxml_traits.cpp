// What the DOM suite may expect of MSXML 3.0: Windows' own, or Wine's (which is built on
// libxml2 and knows fewer encodings).
#include <windows.h>

#include "DomBackendTraits.h"

namespace vanto::xml::test {

namespace {
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

const DomBackendTraits& Backend() {
  static const DomBackendTraits kMsxml{
      // Windows' MSXML decodes Shift_JIS through MLang; Wine's has no decoder for it.
      .readsShiftJis = !UnderWine(),
      .indentsNestedElements = false,  // MSXML's own output is kept
      .declaresNewDocuments = false,   // MSXML writes no declaration that the tree lacks
      .maxEntityText = 8u << 20,
  };
  return kMsxml;
}

}  // namespace vanto::xml::test
