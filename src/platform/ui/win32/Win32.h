// The Win32 headers for this backend's files, and the casts between the framework's opaque
// handles and Win32's. The framework's header comes first: the Win32 headers define many of its
// names (IDOK, CB_ERR, TRUE, BN_CLICKED ...) as macros of the same values, which must not reach
// its declarations, and two of its member names (SendMessage, AppendMenu) as A/W switches.
#pragma once

#include "platform/ui/Framework.h"
// (the order above matters)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
//
#include <commctrl.h>

#undef SendMessage
#undef AppendMenu

namespace vanto::ui::win32 {

inline ::HWND Hwnd(ui::HWND hWnd) { return static_cast<::HWND>(hWnd); }
inline ::HWND Hwnd(const CWnd* pWnd) { return pWnd != nullptr ? Hwnd(pWnd->m_hWnd) : nullptr; }
inline ::HICON Hicon(ui::HICON hIcon) { return static_cast<::HICON>(hIcon); }

// The framework's texts are UTF-16, which is what wchar_t holds on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The program file's module: its resources hold the dialogs, icon and strings.
inline HINSTANCE Module() { return ::GetModuleHandleW(nullptr); }

}  // namespace vanto::ui::win32
