// The framework's platform operations on Win32: common controls, the program file's icon and
// string resources, system metrics and message boxes.
#include "platform/ui/win32/Win32.h"
//
#include <string>

#include "platform/ui/Backend.h"

namespace vanto::ui {

using win32::Wide;

void InitCommonControls() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);
}

// A shared icon at the system's icon size: the system owns it, nobody destroys it.
HICON LoadIconResource(UINT nID) { return ::LoadIconW(win32::Module(), MAKEINTRESOURCEW(nID)); }

std::u16string LoadStringResource(UINT nID) {
  // With no buffer, LoadStringW points at the text inside the resource itself.
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(win32::Module(), nID, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length)};
}

int GetSystemMetrics(int nIndex) { return ::GetSystemMetrics(nIndex); }

// Windows starts the program with its environment as it is, and its window system needs no
// start of its own.
void backend::PrepareStart() {}
void backend::StartWindowSystem() {}

void ShowMessage(CWnd* owner, std::u16string_view text, std::u16string_view caption,
                 MessageIcon icon) {
  const std::u16string terminatedText(text);
  const std::u16string terminatedCaption(caption);
  const UINT type = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
  ::MessageBoxW(win32::Hwnd(owner), Wide(terminatedText.c_str()), Wide(terminatedCaption.c_str()),
                type);
}

}  // namespace vanto::ui
