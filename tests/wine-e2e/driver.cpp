// The end-to-end tests' helper inside Wine: it looks at the running VantoConfig.exe from outside,
// through the calls any other Windows program may make on another process's windows, and
// prints what it sees as one line of JSON (UTF-8) for the Python driver.
//   vanto_wine_driver adapters             the Direct3D 9 adapter descriptions
//   vanto_wine_driver dialog TEMPLATE [FACE]
//                                          the dialog of that template (found by its title):
//                                          its window, its controls, and the declared template
//                                          converted with MapDialogRect; each control's text
//                                          measured in the template's font (in FACE at the
//                                          template's size when given), each list's
//                                          dropped width, and what Active Accessibility says
//                                          of the dialog and each control (role and name)
//   vanto_wine_driver syscommand TEMPLATE ID   posts WM_SYSCOMMAND ID to that dialog
//   vanto_wine_driver opens TEMPLATE OTHER ID...
//                                          for each ID in turn: posts WM_SYSCOMMAND ID to the
//                                          dialog, tells whether dialog OTHER opened (owned by
//                                          it) within two seconds, and cancels OTHER
//   vanto_wine_driver message TITLE        the texts of the message boxes captioned TITLE
//   vanto_wine_driver face NAME            the face that a font asked for as NAME is made in
//   vanto_wine_driver ready TITLE          waits (up to 20 s) until a dialog or message box
//                                          captioned TITLE is the foreground window, one of its
//                                          controls has its thread's keyboard focus and nothing
//                                          of it waits to be painted: keys sent then reach it
//   vanto_wine_driver menu TITLE           waits (up to 20 s) until a menu of that window's
//                                          thread is open (its window menu, a control's menu)
#include "resources/DialogTemplates.h"
// (before the Win32 headers, which define the style names as macros)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <d3d9.h>
#include <windows.h>
//
#include <oleacc.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::wstring FromAnsi(const char* text) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

std::string Json(std::wstring_view text) {
  std::string out = "\"";
  for (const char c : Utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Json(const RECT& r) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return buffer;
}

// ---- adapters -------------------------------------------------------------------------------

int Adapters() {
  IDirect3D9* d3d = ::Direct3DCreate9(D3D_SDK_VERSION);
  if (d3d == nullptr) {
    std::puts("[]");
    return 0;
  }
  std::string out = "[";
  const UINT count = d3d->GetAdapterCount();
  for (UINT i = 0; i < count; ++i) {
    D3DADAPTER_IDENTIFIER9 id{};
    if (FAILED(d3d->GetAdapterIdentifier(i, 0, &id))) break;
    if (i > 0) out += ',';
    out += Json(FromAnsi(id.Description));
  }
  d3d->Release();
  std::puts((out + "]").c_str());
  return 0;
}

// ---- the dialog as it is on screen ------------------------------------------------------------

HWND FindDialog(const vanto::res::DialogTemplate& t) {
  return ::FindWindowW(L"#32770", reinterpret_cast<const wchar_t*>(t.title));
}

std::wstring WindowText(HWND hWnd) {
  // WM_GETTEXT is carried across processes; GetWindowTextW would not ask a control.
  wchar_t buffer[512] = {};
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(hWnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                        &ignored);
  return buffer;
}

LRESULT Ask(HWND hWnd, UINT message, WPARAM wParam = 0) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(hWnd, message, wParam, 0, SMTO_BLOCK, 5000, &result);
  return static_cast<LRESULT>(result);
}

RECT InClient(HWND hDlg, HWND hWnd) {
  RECT r{};
  ::GetWindowRect(hWnd, &r);
  ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// An empty hidden dialog in the template's font: MapDialogRect on it converts the template's
// dialog units as the system does for that font.
class FontDialog {
 public:
  FontDialog(const vanto::res::DialogTemplate& t, std::wstring_view face) {
    std::vector<WORD> words = {1, 0xFFFF, 0, 0, 0, 0};  // version, signature, help id, ex style
    const DWORD style = WS_POPUP | DS_SETFONT;
    words.push_back(LOWORD(style));
    words.push_back(HIWORD(style));
    words.insert(words.end(), {0, 0, 0, 10, 10, 0, 0, 0});  // no items, rect, menu, class, title
    words.push_back(static_cast<WORD>(t.pointSize));
    words.push_back(static_cast<WORD>(t.weight));
    words.push_back(static_cast<WORD>((t.italic ? 1 : 0) | (t.charset << 8)));
    words.insert(words.end(), face.begin(), face.end());
    words.push_back(0);
    m_hWnd = ::CreateDialogIndirectParamW(
        nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) CALLBACK -> INT_PTR { return FALSE; }, 0);
  }
  ~FontDialog() {
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
  }
  FontDialog(const FontDialog&) = delete;
  FontDialog& operator=(const FontDialog&) = delete;

  // The extent of text in the template's font, as a control of the dialog draws it.
  SIZE Extent(std::wstring_view text) const {
    SIZE extent{};
    const HDC hDC = ::GetDC(m_hWnd);
    const auto hFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    const HGDIOBJ hOld = ::SelectObject(hDC, hFont);
    ::GetTextExtentPoint32W(hDC, text.data(), static_cast<int>(text.size()), &extent);
    ::SelectObject(hDC, hOld);
    ::ReleaseDC(m_hWnd, hDC);
    return extent;
  }

  // As the dialog manager places a control: position and size are each converted.
  RECT Map(int x, int y, int cx, int cy) const {
    RECT units{x, y, cx, cy};
    ::MapDialogRect(m_hWnd, &units);
    return {units.left, units.top, units.left + units.right, units.top + units.bottom};
  }

 private:
  HWND m_hWnd = nullptr;
};

std::string Json(const SIZE& size) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "[%ld,%ld]", size.cx, size.cy);
  return buffer;
}

// COM for Active Accessibility, which may hand an object across from the program's process.
struct ComApartment {
  ComApartment() : initialised(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool initialised;
};

// What Active Accessibility gives for a window's client object: its role and name (null when
// there is none).
std::string Accessible(HWND hWnd) {
  IAccessible* object = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(hWnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return "null";
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  std::string out = "{\"role\":";
  out += SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4 ? std::to_string(role.lVal)
                                                                         : std::string("null");
  ::VariantClear(&role);
  BSTR name = nullptr;
  out += ",\"name\":";
  out += object->get_accName(self, &name) == S_OK && name != nullptr
             ? Json(std::wstring_view(name, ::SysStringLen(name)))
             : std::string("null");
  ::SysFreeString(name);
  object->Release();
  return out + "}";
}

const char* KindName(vanto::res::ControlKind kind) {
  switch (kind) {
    case vanto::res::ControlKind::Button:
      return "Button";
    case vanto::res::ControlKind::Static:
      return "Static";
    case vanto::res::ControlKind::ComboBox:
      return "ComboBox";
  }
  return "";
}

int Dialog(int templateId, std::wstring_view face) {
  const vanto::res::DialogTemplate* t = vanto::res::FindDialogTemplate(templateId);
  const HWND hDlg = t != nullptr ? FindDialog(*t) : nullptr;
  if (hDlg == nullptr) {
    std::fprintf(stderr, "no dialog\n");
    return 3;
  }
  const ComApartment com;
  const FontDialog font(
      *t, face.empty() ? std::wstring_view(reinterpret_cast<const wchar_t*>(t->fontFace)) : face);
  RECT window{};
  RECT client{};
  RECT area{};
  ::GetWindowRect(hDlg, &window);
  ::GetClientRect(hDlg, &client);
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const HWND hOwner = ::GetWindow(hDlg, GW_OWNER);
  RECT owner{};
  if (hOwner != nullptr) ::GetWindowRect(hOwner, &owner);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(hDlg, nullptr), &gui);

  POINT origin{0, 0};
  ::ClientToScreen(hDlg, &origin);
  std::string out =
      "{\"window\":" + Json(window) + ",\"client\":" + Json(client) +
      ",\"client_origin\":" + Json(SIZE{origin.x, origin.y}) +
      ",\"expected_client\":" + Json(font.Map(0, 0, t->cx, t->cy)) +
      ",\"work_area\":" + Json(area) +
      ",\"owner\":" + (hOwner != nullptr ? Json(owner) : std::string("null")) +
      ",\"owner_enabled\":" + (hOwner != nullptr && ::IsWindowEnabled(hOwner) ? "true" : "false") +
      ",\"style\":" + std::to_string(::GetWindowLongW(hDlg, GWL_STYLE)) +
      ",\"ex_style\":" + std::to_string(::GetWindowLongW(hDlg, GWL_EXSTYLE)) +
      ",\"focus_id\":" + std::to_string(::GetDlgCtrlID(gui.hwndFocus)) +
      ",\"accessible\":" + Accessible(hDlg) +
      // What the controls draw around their texts: a button's edge, a check box's box, and the
      // gap after it (half a digit's width, as Wine's buttons leave).
      ",\"edge\":" + Json(SIZE{::GetSystemMetrics(SM_CXEDGE), ::GetSystemMetrics(SM_CYEDGE)}) +
      ",\"check_box\":" + std::to_string(::GetSystemMetrics(SM_CXMENUCHECK)) +
      ",\"check_gap\":" + std::to_string(font.Extent(L"0").cx / 2) + ",\"controls\":[";
  // Children in creation order, which is the template's order.
  int index = 0;
  for (HWND h = ::GetWindow(hDlg, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
    wchar_t cls[64] = {};
    ::GetClassNameW(h, cls, 64);
    const int id = ::GetDlgCtrlID(h);
    std::string entry = "{\"class\":" + Json(cls) + ",\"id\":" + std::to_string(id) +
                        ",\"style\":" + std::to_string(::GetWindowLongW(h, GWL_STYLE)) +
                        ",\"text\":" + Json(WindowText(h)) + ",\"rect\":" + Json(InClient(hDlg, h));
    RECT client{};
    ::GetClientRect(h, &client);
    entry += ",\"client_size\":" + Json(SIZE{client.right, client.bottom}) +
             ",\"text_extent\":" + Json(font.Extent(WindowText(h))) +
             ",\"accessible\":" + Accessible(h);
    if (std::wstring_view(cls) == L"ComboBox") {
      entry += ",\"selection\":" + std::to_string(Ask(h, CB_GETCURSEL)) +
               ",\"dropped_width\":" + std::to_string(Ask(h, CB_GETDROPPEDWIDTH)) + ",\"items\":[";
      const LRESULT count = Ask(h, CB_GETCOUNT);
      LONG widest = 0;
      for (LRESULT i = 0; i < count; ++i) {
        wchar_t item[512] = {};
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(h, CB_GETLBTEXT, static_cast<WPARAM>(i),
                              reinterpret_cast<LPARAM>(item), SMTO_BLOCK, 5000, &ignored);
        if (i > 0) entry += ',';
        entry += Json(item);
        widest = std::max(widest, font.Extent(item).cx);
      }
      entry += "],\"widest_item\":" + std::to_string(widest) +
               ",\"scroll_bar\":" + std::to_string(::GetSystemMetrics(SM_CXVSCROLL));
    }
    if (std::wstring_view(cls) == L"Button") {
      entry += ",\"check\":" + std::to_string(Ask(h, BM_GETCHECK));
    }
    if (index < static_cast<int>(t->controls.size())) {
      const auto& c = t->controls[static_cast<std::size_t>(index)];
      entry += ",\"declared\":{\"id\":" + std::to_string(c.id) + ",\"kind\":\"" + KindName(c.kind) +
               "\",\"text\":" + Json(reinterpret_cast<const wchar_t*>(c.text)) +
               ",\"style\":" + std::to_string(static_cast<LONG>(c.style)) +
               ",\"rect\":" + Json(font.Map(c.x, c.y, c.cx, c.cy)) + "}";
    }
    if (index > 0) out += ',';
    out += entry + "}";
    ++index;
  }
  std::puts((out + "],\"declared_count\":" + std::to_string(t->controls.size()) + "}").c_str());
  return 0;
}

int SysCommand(int templateId, unsigned id) {
  const vanto::res::DialogTemplate* t = vanto::res::FindDialogTemplate(templateId);
  const HWND hDlg = t != nullptr ? FindDialog(*t) : nullptr;
  if (hDlg == nullptr) {
    std::fprintf(stderr, "no dialog\n");
    return 3;
  }
  return ::PostMessageW(hDlg, WM_SYSCOMMAND, id, 0) ? 0 : 4;
}

// The visible dialog of that template, waited for up to timeoutMs.
HWND WaitVisible(const vanto::res::DialogTemplate& t, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  do {
    const HWND h = FindDialog(t);
    if (h != nullptr && ::IsWindowVisible(h)) return h;
    ::Sleep(10);
  } while (::GetTickCount64() < deadline);
  return nullptr;
}

int Opens(int templateId, int otherId, const std::vector<unsigned>& ids) {
  const vanto::res::DialogTemplate* t = vanto::res::FindDialogTemplate(templateId);
  const vanto::res::DialogTemplate* other = vanto::res::FindDialogTemplate(otherId);
  const HWND hDlg = t != nullptr ? FindDialog(*t) : nullptr;
  if (hDlg == nullptr || other == nullptr) {
    std::fprintf(stderr, "no dialog\n");
    return 3;
  }
  std::string out = "[";
  for (const unsigned id : ids) {
    ::PostMessageW(hDlg, WM_SYSCOMMAND, id, 0);
    const HWND hOther = WaitVisible(*other, 2000);
    const bool owned = hOther != nullptr && ::GetWindow(hOther, GW_OWNER) == hDlg;
    if (hOther != nullptr) {
      ::PostMessageW(hOther, WM_COMMAND, IDCANCEL, 0);
      for (int i = 0; i < 500 && ::IsWindow(hOther); ++i) ::Sleep(10);
    }
    if (out.size() > 1) out += ',';
    out += "{\"id\":" + std::to_string(id) + ",\"opened\":" + (hOther ? "true" : "false") +
           ",\"owned\":" + (owned ? "true" : "false") + "}";
  }
  std::puts((out + "]").c_str());
  return 0;
}

// ---- message boxes ----------------------------------------------------------------------------

// The text control of a message box (MessageBox gives it this identifier, on Windows and Wine).
constexpr int kMessageTextId = 0xFFFF;

struct FoundMessages {
  const wchar_t* title;
  std::vector<std::wstring> texts;
};

BOOL CALLBACK CollectMessage(HWND hWnd, LPARAM param) {
  auto& found = *reinterpret_cast<FoundMessages*>(param);
  wchar_t cls[64] = {};
  ::GetClassNameW(hWnd, cls, 64);
  if (std::wstring_view(cls) != L"#32770" || WindowText(hWnd) != found.title) return TRUE;
  if (const HWND text = ::GetDlgItem(hWnd, kMessageTextId)) found.texts.push_back(WindowText(text));
  return TRUE;
}

int Face(const wchar_t* name) {
  LOGFONTW request{};
  request.lfHeight = -12;
  request.lfCharSet = SHIFTJIS_CHARSET;
  ::lstrcpynW(request.lfFaceName, name, LF_FACESIZE);
  const HFONT hFont = ::CreateFontIndirectW(&request);
  const HDC hDC = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ hOld = ::SelectObject(hDC, hFont);
  wchar_t made[LF_FACESIZE] = {};
  ::GetTextFaceW(hDC, LF_FACESIZE, made);
  ::SelectObject(hDC, hOld);
  ::DeleteDC(hDC);
  ::DeleteObject(hFont);
  std::puts(("{\"made\":" + Json(made) + "}").c_str());
  return 0;
}

int Messages(const wchar_t* title) {
  FoundMessages found{title, {}};
  ::EnumWindows(CollectMessage, reinterpret_cast<LPARAM>(&found));
  std::string out = "[";
  for (const std::wstring& text : found.texts) out += (out.size() > 1 ? "," : "") + Json(text);
  std::puts((out + "]").c_str());
  return 0;
}

// ---- waiting for a window to take keys ------------------------------------------------------

BOOL CALLBACK AnyPaintPending(HWND hWnd, LPARAM param) {
  if (::GetUpdateRect(hWnd, nullptr, FALSE)) *reinterpret_cast<bool*>(param) = true;
  return TRUE;
}

struct Captioned {
  const wchar_t* title;
  HWND found = nullptr;
};

BOOL CALLBACK FindForeground(HWND hWnd, LPARAM param) {
  auto& want = *reinterpret_cast<Captioned*>(param);
  wchar_t cls[64] = {};
  ::GetClassNameW(hWnd, cls, 64);
  if (std::wstring_view(cls) != L"#32770" || !::IsWindowVisible(hWnd) ||
      hWnd != ::GetForegroundWindow() || WindowText(hWnd) != want.title) {
    return TRUE;
  }
  want.found = hWnd;
  return FALSE;
}

// The window's thread state, as the window's own thread sees it.
bool ThreadState(HWND hWnd, GUITHREADINFO& info) {
  info = GUITHREADINFO{};
  info.cbSize = sizeof info;
  return ::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &info) != FALSE;
}

// Until the test sees what a player's keys would meet; prints the focused control's identifier.
int Ready(const wchar_t* title, bool menu) {
  const ULONGLONG deadline = ::GetTickCount64() + 20000;
  Captioned want{title};
  GUITHREADINFO info{};
  do {
    want.found = nullptr;
    ::EnumWindows(FindForeground, reinterpret_cast<LPARAM>(&want));
    if (want.found != nullptr && ThreadState(want.found, info)) {
      // A popup menu's owner may be the menu's own window: any window of the dialog's thread.
      if (menu ? (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE)) != 0 &&
                     info.hwndMenuOwner != nullptr &&
                     ::GetWindowThreadProcessId(info.hwndMenuOwner, nullptr) ==
                         ::GetWindowThreadProcessId(want.found, nullptr)
               : info.hwndFocus != nullptr && ::IsChild(want.found, info.hwndFocus)) {
        // Sent messages are handled before the first paint: once one has come back, a paint
        // still owed shows in the update regions.
        Ask(want.found, WM_NULL);
        bool pending = ::GetUpdateRect(want.found, nullptr, FALSE) != FALSE;
        ::EnumChildWindows(want.found, AnyPaintPending, reinterpret_cast<LPARAM>(&pending));
        if (!pending) {
          std::puts(
              ("{\"focus_id\":" + std::to_string(::GetDlgCtrlID(info.hwndFocus)) + "}").c_str());
          return 0;
        }
      }
    }
    ::Sleep(10);
  } while (::GetTickCount64() < deadline);
  // What it saw last, to tell which condition never held.
  std::fprintf(
      stderr, "never ready: window %p, foreground %p, flags %#lx, focus %p, menu owner %p\n",
      static_cast<void*>(want.found), static_cast<void*>(::GetForegroundWindow()), info.flags,
      static_cast<void*>(info.hwndFocus), static_cast<void*>(info.hwndMenuOwner));
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view command = argc >= 2 ? argv[1] : L"";
  if (command == L"adapters") return Adapters();
  if (command == L"dialog" && argc >= 3) {
    return Dialog(std::wcstol(argv[2], nullptr, 10), argc >= 4 ? argv[3] : L"");
  }
  if (command == L"face" && argc >= 3) return Face(argv[2]);
  if (command == L"syscommand" && argc >= 4) {
    return SysCommand(std::wcstol(argv[2], nullptr, 10),
                      static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 0)));
  }
  if (command == L"opens" && argc >= 4) {
    std::vector<unsigned> ids;
    for (int i = 4; i < argc; ++i) ids.push_back(std::wcstoul(argv[i], nullptr, 0));
    return Opens(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10), ids);
  }
  if (command == L"message" && argc >= 3) return Messages(argv[2]);
  if ((command == L"ready" || command == L"menu") && argc >= 3) {
    return Ready(argv[2], command == L"menu");
  }
  std::fputs(
      "usage: vanto_wine_driver adapters | dialog TEMPLATE | syscommand TEMPLATE ID | "
      "opens TEMPLATE OTHER ID... | message TITLE | face NAME | ready TITLE | menu TITLE\n",
      stderr);
  return 2;
}
