// Win32 text helpers shared by the Windows backends: wide (wchar_t) <-> UTF-16 (char16_t), which
// are the same code units on Windows, and the system's own text for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/StatusError.h"

namespace vanto::win32 {

inline std::wstring ToWide(std::u16string_view text) { return {text.begin(), text.end()}; }
inline std::u16string FromWide(std::wstring_view text) { return {text.begin(), text.end()}; }

// FormatMessageW's text for a Win32 error code or an HRESULT, without the trailing line break;
// empty when the system has none.
std::u16string SystemMessage(DWORD code);

// A CStatusError for a Win32 error code: HRESULT_FROM_WIN32(error) with the system's text.
CStatusError Win32Error(DWORD error, ErrorKind kind = ErrorKind::Dom);

}  // namespace vanto::win32
