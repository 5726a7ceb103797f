// The bare program of the start-up benchmark: the work that no settings program of this kind can
// skip, written straight on Win32 with nothing of VantoConfig's own. It creates Direct3D 9 and
// reads every adapter's identifier, creates an MSXML 3.0 document and loads VantoConfig.xml, and
// shows dialog 102 from the same resources with its lists filled. Escape or Cancel ends it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
//
#include <commctrl.h>
#include <d3d9.h>
#include <msxml2.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace {

constexpr CLSID kDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
constexpr IID kXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

std::vector<D3DADAPTER_IDENTIFIER9> g_adapters;

std::wstring FromAnsi(const char* text) {
  wchar_t wide[512] = {};
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 512);
  return wide;
}

INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const HWND format = ::GetDlgItem(hDlg, 1000);
      ::SendMessageW(format, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"32Bit-X8R8G8B8"));
      ::SendMessageW(format, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"16Bit-R5G6B5"));
      ::SendMessageW(format, CB_SETCURSEL, 0, 0);
      const HWND adapter = ::GetDlgItem(hDlg, 1001);
      for (const auto& id : g_adapters) {
        ::SendMessageW(adapter, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(FromAnsi(id.Description).c_str()));
      }
      ::SendMessageW(adapter, CB_SETCURSEL, 0, 0);
      ::SendDlgItemMessageW(hDlg, 1002, BM_SETCHECK, BST_CHECKED, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  IDirect3D9* d3d = ::Direct3DCreate9(31);
  if (d3d == nullptr) return 1;
  g_adapters.resize(d3d->GetAdapterCount());
  for (UINT i = 0; i < g_adapters.size(); ++i) d3d->GetAdapterIdentifier(i, 0, &g_adapters[i]);

  ::CoInitialize(nullptr);
  IXMLDOMDocument2* doc = nullptr;
  if (SUCCEEDED(::CoCreateInstance(kDomDocument30, nullptr, CLSCTX_ALL, kXmlDomDocument2,
                                   reinterpret_cast<void**>(&doc)))) {
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_FALSE);
    VARIANT file;
    ::VariantInit(&file);
    file.vt = VT_BSTR;
    file.bstrVal = ::SysAllocString(L"VantoConfig.xml");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    doc->load(file, &loaded);
    ::VariantClear(&file);
  }

  const INT_PTR result = ::DialogBoxParamW(instance, MAKEINTRESOURCEW(102), nullptr, DialogProc, 0);

  if (doc != nullptr) doc->Release();
  ::CoUninitialize();
  d3d->Release();
  return result == IDOK || result == IDCANCEL ? 0 : 2;
}
