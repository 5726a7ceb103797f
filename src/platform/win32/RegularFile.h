// Windows builds: the settings file opened so that it is known to be a file on disk (not a pipe
// or a device, which Wine maps a FIFO or /dev/zero to) before anything reads it, read no further
// than the size it had when opened. Shared by the file and DOM backends.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/StatusError.h"
#include "platform/win32/Win32Handle.h"

namespace vanto::win32 {

struct RegularFile {
  enum class Kind { Regular, Missing, NotRegular, Failed };
  CFileHandle handle{INVALID_HANDLE_VALUE};
  Kind kind = Kind::Failed;
  DWORD error = ERROR_SUCCESS;  // Failed: the error of the open
  std::size_t size = 0;         // Regular: the size at open
};

// access: GENERIC_READ, or GENERIC_WRITE for a write in place; every sharing mode, so that the
// game or an editor holding the file open does not stop a read.
inline RegularFile OpenRegular(const std::filesystem::path& path, DWORD access = GENERIC_READ,
                               DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE |
                                             FILE_SHARE_DELETE) {
  RegularFile file;
  file.handle = CFileHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.handle.IsOpen()) {
    file.error = GetLastError();
    if (file.error == ERROR_FILE_NOT_FOUND || file.error == ERROR_PATH_NOT_FOUND) {
      file.kind = RegularFile::Kind::Missing;
    } else if (const DWORD attributes = GetFileAttributesW(path.c_str());
               attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      file.kind = RegularFile::Kind::NotRegular;  // a folder of that name
    }
    return file;
  }
  if (GetFileType(file.handle.Get()) != FILE_TYPE_DISK) {
    file.kind = RegularFile::Kind::NotRegular;
    return file;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.handle.Get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
    file.error = size.QuadPart > 0x7FFFFFFF ? ERROR_FILE_TOO_LARGE : GetLastError();
    return file;
  }
  file.kind = RegularFile::Kind::Regular;
  file.size = static_cast<std::size_t>(size.QuadPart);
  return file;
}

// Reads up to size bytes from the handle's start into bytes (fewer where the file shrank);
// ERROR_SUCCESS or the error.
inline DWORD ReadUpTo(HANDLE handle, std::size_t size, std::string& bytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return GetLastError();
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    if (!ReadFile(handle, bytes.data() + done, want, &read, nullptr)) return GetLastError();
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return ERROR_SUCCESS;
}

inline CStatusError NotRegularError() {
  return CStatusError(kNotRegularFile, {}, ErrorKind::NotRegularFile);
}

}  // namespace vanto::win32
