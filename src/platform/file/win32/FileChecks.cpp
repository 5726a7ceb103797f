// platform/file/SafeSave.h on Windows: how the settings file is found and read (files on disk
// only, no read past the size at open), what identifies it, and whether the program was started
// in the Windows folder.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file/SafeSave.h"
#include "platform/file/win32/Win32File.h"
#include "platform/win32/RegularFile.h"

namespace vanto::file {

namespace fs = std::filesystem;

namespace {

using win32::CFileHandle;

// The volume serial number and file index of an open file or folder; empty when unknown.
std::string IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                        info.nFileIndexLow);
}

std::string IdentityOfFolder(const std::wstring& folder) {
  if (folder.empty()) return {};
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder; no access right is needed to ask who it is.
  CFileHandle handle(CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.IsOpen() ? IdentityOfHandle(handle.Get()) : std::string();
}

// A folder that one of the calls below names, or empty (GetSystemWow64DirectoryW has none on
// 32-bit Windows, and says so with ERROR_CALL_NOT_IMPLEMENTED, which is no error here).
template <typename Call>
std::wstring FolderFrom(Call call) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = call(buffer, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

win32::RegularFile OpenForReading(const fs::path& file) {
  win32::RegularFile opened = win32::OpenRegular(file);
  if (opened.kind == win32::RegularFile::Kind::NotRegular) throw win32::NotRegularError();
  if (opened.kind == win32::RegularFile::Kind::Failed) throw Refusal(opened.error);
  return opened;
}

}  // namespace

fs::path GameFileName(std::string_view name) { return fs::path(std::string(name)); }

bool InWindowsFolder() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return false;
  std::wstring current(length, L'\0');
  current.resize(GetCurrentDirectoryW(length, current.data()));
  const std::string here = IdentityOfFolder(current);
  if (here.empty()) return false;
  for (const std::wstring& folder :
       {FolderFrom(GetWindowsDirectoryW), FolderFrom(GetSystemDirectoryW),
        FolderFrom(GetSystemWow64DirectoryW)}) {
    if (IdentityOfFolder(folder) == here) return true;
  }
  return false;
}

std::string ReadBytes(const fs::path& file) {
  win32::RegularFile opened = OpenForReading(file);
  if (opened.kind == win32::RegularFile::Kind::Missing) throw Refusal(opened.error);
  std::string bytes;
  if (const DWORD error = win32::ReadUpTo(opened.handle.Get(), opened.size, bytes);
      error != ERROR_SUCCESS) {
    throw Refusal(error);
  }
  return bytes;
}

std::optional<Fingerprint> FingerprintOf(const fs::path& file) {
  win32::RegularFile opened = OpenForReading(file);
  if (opened.kind == win32::RegularFile::Kind::Missing) return std::nullopt;
  // In pieces, so that a big file needs no second copy in memory beside its document.
  BytesDigest digest;
  std::string piece(std::size_t{1} << 20, '\0');
  for (std::size_t done = 0; done < opened.size;) {
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min(opened.size - done, piece.size()));
    if (!ReadFile(opened.handle.Get(), piece.data(), want, &read, nullptr)) {
      throw Refusal(GetLastError());
    }
    if (read == 0) break;
    digest.Add(piece.data(), read);
    done += read;
  }
  return digest.Result();
}

std::string IdentityOf(const fs::path& file) {
  CFileHandle handle(CreateFileW(file.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.IsOpen() ? IdentityOfHandle(handle.Get()) : std::string();
}

}  // namespace vanto::file
