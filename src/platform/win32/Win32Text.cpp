/*
 * Turns a Win32 error code into the system's message text and pairs that text with an HRESULT
 * status in a CStatusError.
 */
#include "platform/win32/Win32Text.h"

#include <memory>

namespace vanto::win32 {

namespace {
struct LocalFreer {
  void operator()(wchar_t* p) const { LocalFree(p); }
};
}  // namespace

std::u16string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocated this buffer, so LocalFree must release it, on the early return too.
  std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
  if (length == 0 || !owned) return {};
  std::wstring_view text(owned.get(), length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return FromWide(text);
}

// Error 2, for example, becomes status 0x80070002.
CStatusError Win32Error(DWORD error, ErrorKind kind) {
  return CStatusError(static_cast<Status>(HRESULT_FROM_WIN32(error)), SystemMessage(error), kind);
}

}  // namespace vanto::win32
