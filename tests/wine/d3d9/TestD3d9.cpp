// The test d3d9.dll (see TestD3d9.h). One Direct3D object per process, counted but never freed,
// so that the tests can see every reference given back.
#include "TestD3d9.h"

#include <d3d9.h>

#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>

namespace {

using vanto::test::TestD3d9State;

// Zero-filled at start, which the bounded copies into mode rely on for their terminator. The
// loader entry, the exports and the Direct3D object all work on this one record.
TestD3d9State g_state{};

// The mode: fixed by the build, or read from vanto-test-d3d9.txt beside this DLL.
void ChooseMode(HMODULE module) {
#ifdef VANTO_TEST_D3D9_MODE
  (void)module;
  wcsncpy(g_state.mode, VANTO_TEST_D3D9_MODE, std::size(g_state.mode) - 1);
#else
  // The default goes in first, so each early return below leaves the mode at normal.
  wcsncpy(g_state.mode, L"normal", std::size(g_state.mode) - 1);
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A result equal to MAX_PATH means that the path was cut short, so the folder taken from it
  // could not be relied on.
  if (length == 0 || length == MAX_PATH) return;
  std::wstring file(path, length);
  file.resize(file.find_last_of(L'\\') + 1);
  file += L"vanto-test-d3d9.txt";
  std::ifstream in(file.c_str());
  std::string mode;
  // Reads one word, so spaces and line ends around the name do not matter; a missing or empty file
  // ends here.
  if (!(in >> mode)) return;
  std::wstring wide(mode.begin(), mode.end());
  // wcsncpy fills the rest of its range with zeros, so nothing of the default stays behind a
  // shorter name.
  wcsncpy(g_state.mode, wide.c_str(), std::size(g_state.mode) - 1);
#endif
}

// Exact and case-sensitive: a name that no check asks for behaves like normal.
bool Mode(const wchar_t* mode) { return std::wcscmp(g_state.mode, mode) == 0; }

// The description of an adapter in the mode in use.
const char* Description(UINT adapter) {
  // Ordinals 0 and 2 share one text, which lets a test see that duplicates are kept.
  if (adapter != 1) return vanto::test::kPlainAdapter;
  if (Mode(L"long-description")) return vanto::test::kLongAdapter;
  if (Mode(L"overlong-description")) {
    // Static, because the pointer returned must outlive this call. With its terminator it takes
    // 501 bytes, which fit the 512 of Description uncut.
    static const std::string overlong(500, 'W');  // thousands of pixels in any font
    return overlong.c_str();
  }
  return vanto::test::kJapaneseAdapterCp932;
}

void CopyText(char* field, std::size_t size, const char* text) {
  // strncpy writes no terminator when the text fills its range, so the last byte is set
  // separately.
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

class CTestDirect3D9 final : public IDirect3D9 {
 public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IDirect3D9)) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return static_cast<ULONG>(++g_state.references); }
  // Reaching zero destroys nothing: the object is static, and Direct3DCreate9 can hand it out
  // again.
  ULONG WINAPI Release() override { return static_cast<ULONG>(--g_state.references); }

  HRESULT WINAPI RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }

  UINT WINAPI GetAdapterCount() override { return Mode(L"no-adapter") ? 0 : 3; }

  HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags,
                                      D3DADAPTER_IDENTIFIER9* identifier) override {
    // Counted before any check, so refused calls count too: in failing-identifier, ordinal 0 and
    // then 1 give 2.
    ++g_state.identifierCalls;
    g_state.lastFlags = flags;
    if (adapter >= GetAdapterCount() || identifier == nullptr) return D3DERR_INVALIDCALL;
    if (Mode(L"failing-identifier") && adapter == 1) return D3DERR_NOTAVAILABLE;
    // Field by field, as a runtime fills it: nothing past WHQLLevel is written.
    CopyText(identifier->Driver, sizeof identifier->Driver, "vanto_test_d3d9.dll");
    CopyText(identifier->Description, sizeof identifier->Description, Description(adapter));
    CopyText(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY1");
    identifier->DriverVersion.QuadPart = 0x0001000200030004;
    identifier->VendorId = 0x1234;
    // Differs by ordinal, so adapters 0 and 2 can be told apart (0x5670 and 0x5672) despite their
    // equal descriptions.
    identifier->DeviceId = 0x5670 + adapter;
    identifier->SubSysId = 0;
    identifier->Revision = 1;
    identifier->DeviceIdentifier = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    identifier->WHQLLevel = 0;
    return D3D_OK;
  }

  UINT WINAPI GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  HRESULT WINAPI EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, WINBOOL) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                   D3DFORMAT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, WINBOOL,
                                            D3DMULTISAMPLE_TYPE, DWORD*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                        D3DFORMAT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_NOTAVAILABLE; }
  HMONITOR WINAPI GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT WINAPI CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                              IDirect3DDevice9**) override {
    return D3DERR_NOTAVAILABLE;
  }
};

CTestDirect3D9 g_direct3D;

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  // The mode is settled once, as the DLL loads and before an export can be called; later changes
  // to the text file have no effect.
  if (reason == DLL_PROCESS_ATTACH) ChooseMode(instance);
  return TRUE;
}

__declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  // Recorded ahead of the no-object return, so the version can be checked even when no object is
  // given.
  g_state.sdkVersion = sdkVersion;
  if (Mode(L"no-object")) return nullptr;
  g_direct3D.AddRef();
  return &g_direct3D;
}

// Gives the live record, not a copy: a test fetches the pointer once and sees later calls and
// releases through it.
__declspec(dllexport) const TestD3d9State* WINAPI VantoTestD3d9GetState() { return &g_state; }

}  // extern "C"
