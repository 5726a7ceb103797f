// The floor of a big settings file's round trip under Wine: what MSXML 3.0 itself takes to load
// VantoConfig.xml from the current folder and save it back with save(path), and nothing else.
// A console program; it prints nothing and ends with 0, or 1 when a step fails.
#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

namespace {

// By value: the MinGW import library lacks them.
constexpr CLSID kClsidDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

int RoundTrip() {
  IXMLDOMDocument2* doc = nullptr;
  if (FAILED(CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                              kIidXmlDomDocument2, reinterpret_cast<void**>(&doc)))) {
    return 1;
  }
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  VARIANT path;
  VariantInit(&path);
  V_VT(&path) = VT_BSTR;
  V_BSTR(&path) = SysAllocString(L"VantoConfig.xml");
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const bool ok =
      SUCCEEDED(doc->load(path, &loaded)) && loaded == VARIANT_TRUE && SUCCEEDED(doc->save(path));
  VariantClear(&path);
  doc->Release();
  return ok ? 0 : 1;
}

}  // namespace

int wmain() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const int status = RoundTrip();
  CoUninitialize();
  return status;
}
