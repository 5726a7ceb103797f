// Windows builds: a file handle that closes itself, shared by the file and DOM backends.
#pragma once

#include <windows.h>

#include <utility>

namespace vanto::win32 {

class CFileHandle {
 public:
  explicit CFileHandle(HANDLE handle) : m_hFile(handle) {}
  ~CFileHandle() { Close(); }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;
  CFileHandle(CFileHandle&& other) noexcept
      : m_hFile(std::exchange(other.m_hFile, INVALID_HANDLE_VALUE)) {}
  CFileHandle& operator=(CFileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_hFile = std::exchange(other.m_hFile, INVALID_HANDLE_VALUE);
    }
    return *this;
  }

  bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_hFile; }
  void Close() {
    if (IsOpen()) CloseHandle(std::exchange(m_hFile, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE m_hFile;
};

}  // namespace vanto::win32
