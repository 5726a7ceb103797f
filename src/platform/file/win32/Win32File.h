// Windows: what both halves of the file backend (SafeSave.cpp, InPlace.cpp) share.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/StatusError.h"
#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"

namespace vanto::file {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A refused save with the system's text for error.
inline CStatusError Refusal(DWORD error) {
  return win32::Win32Error(error, ErrorKind::SaveRefused);
}

// Writes all of bytes at the handle's position; ERROR_SUCCESS or the error.
inline DWORD WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace vanto::file
