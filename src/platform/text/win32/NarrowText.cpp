// Windows: narrow text is the ANSI code page (CP_ACP), the code page of the adapter descriptions
// and of the game. Flags 0 both ways, and no default character of our own: a character that the
// code page lacks becomes the code page's default character, as the game's own conversion does.
#include "platform/text/NarrowText.h"

#include <climits>

#include "platform/win32/Win32Text.h"

namespace vanto::text {

namespace {
int Length(std::size_t size) {
  if (size > INT_MAX)
    throw CStatusError(kInvalidArg, win32::SystemMessage(ERROR_INVALID_PARAMETER));
  return static_cast<int>(size);
}
}  // namespace

std::u16string NarrowToUtf16(std::string_view narrow) {
  if (narrow.empty()) return {};
  const int inLength = Length(narrow.size());
  const int outLength = MultiByteToWideChar(CP_ACP, 0, narrow.data(), inLength, nullptr, 0);
  if (outLength == 0) throw win32::Win32Error(GetLastError());
  std::wstring wide(static_cast<std::size_t>(outLength), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, narrow.data(), inLength, wide.data(), outLength) == 0) {
    throw win32::Win32Error(GetLastError());
  }
  return win32::FromWide(wide);
}

std::string Utf16ToNarrow(std::u16string_view text) {
  if (text.empty()) return {};
  const std::wstring wide = win32::ToWide(text);
  const int inLength = Length(wide.size());
  const int outLength =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (outLength == 0) throw win32::Win32Error(GetLastError());
  std::string narrow(static_cast<std::size_t>(outLength), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, wide.data(), inLength, narrow.data(), outLength, nullptr,
                          nullptr) == 0) {
    throw win32::Win32Error(GetLastError());
  }
  return narrow;
}

}  // namespace vanto::text
