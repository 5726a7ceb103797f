// platform/file/SafeSave.h on Windows, the steps of a save in place (SafeSave.cpp has the one-step
// replacement): the scratch file in memory (a stream on an HGLOBAL), reading and overwriting a
// file without truncating it first, and the recovery copy under %LOCALAPPDATA%\VantoConfig\.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/file/SafeSave.h"
#include "platform/file/TempNames.h"
#include "platform/file/win32/Win32File.h"
#include "platform/win32/RegularFile.h"

namespace vanto::file {

namespace fs = std::filesystem;

namespace {

using win32::CFileHandle;

CStatusError StreamRefusal(HRESULT status) {
  return CStatusError(static_cast<Status>(status), win32::SystemMessage(static_cast<DWORD>(status)),
                      ErrorKind::SaveRefused);
}

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};

class CMemoryScratch final : public Scratch {
 public:
  explicit CMemoryScratch(IStream* stream) : m_stream(stream) {}

  OpenFile File() const override {
    return OpenFile{reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), {}, m_stream.get()};
  }

  std::string Bytes() const override {
    STATSTG stat{};
    if (const HRESULT status = m_stream->Stat(&stat, STATFLAG_NONAME); FAILED(status)) {
      throw StreamRefusal(status);
    }
    HGLOBAL memory = nullptr;
    if (const HRESULT status = GetHGlobalFromStream(m_stream.get(), &memory); FAILED(status)) {
      throw StreamRefusal(status);
    }
    if (stat.cbSize.QuadPart == 0) return {};
    const void* data = GlobalLock(memory);
    if (data == nullptr) throw Refusal(GetLastError());
    std::string bytes(static_cast<const char*>(data),
                      static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return bytes;
  }

 private:
  std::unique_ptr<IStream, Releaser> m_stream;
};

// The user's local application data folder (%LOCALAPPDATA%).
fs::path LocalAppData() {
  wchar_t* folder = nullptr;
  const HRESULT status =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(folder, CoTaskMemFree);
  if (FAILED(status) || !owned) throw StreamRefusal(FAILED(status) ? status : E_FAIL);
  return fs::path(owned.get());
}

// Makes folder and those of its parents that are missing.
void MakeFolders(const fs::path& folder) {
  if (folder.empty() || folder == folder.root_path()) return;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return;
  if (error != ERROR_PATH_NOT_FOUND) throw Refusal(error);
  MakeFolders(folder.parent_path());
  if (CreateDirectoryW(folder.c_str(), nullptr)) return;
  error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) throw Refusal(error);
}

}  // namespace

std::unique_ptr<Scratch> ScratchInMemory() {
  IStream* stream = nullptr;
  if (const HRESULT status = CreateStreamOnHGlobal(nullptr, TRUE, &stream); FAILED(status)) {
    throw StreamRefusal(status);
  }
  return std::make_unique<CMemoryScratch>(stream);
}

void Overwrite(const fs::path& file, const std::string& bytes) {
  // Never TRUNCATE_EXISTING: until the write, the file keeps every old byte.
  win32::RegularFile out = win32::OpenRegular(file, GENERIC_WRITE, FILE_SHARE_READ);
  if (out.kind == win32::RegularFile::Kind::NotRegular) throw win32::NotRegularError();
  if (out.kind != win32::RegularFile::Kind::Regular) throw Refusal(out.error);
  const HANDLE handle = out.handle.Get();
  if (const DWORD error = WriteAll(handle, bytes); error != ERROR_SUCCESS) throw Refusal(error);
  // The position is at the end of the new bytes: whatever the old file had beyond it goes.
  if (!SetEndOfFile(handle)) throw Refusal(GetLastError());
  if (!FlushFileBuffers(handle)) throw Refusal(GetLastError());
}

fs::path RecoveryCopyOf(const fs::path& target) {
  std::error_code failed;
  const fs::path full = fs::absolute(target, failed);
  if (failed) throw Refusal(static_cast<DWORD>(failed.value()));
  // One name whatever the case in which the path was spelt, as the file system compares them.
  std::wstring key = full.lexically_normal().native();
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return LocalAppData() / L"VantoConfig" / RecoveryName<wchar_t>(key, target.filename().native());
}

void CreateFlushed(const fs::path& file, const std::string& bytes) {
  MakeFolders(file.parent_path());
  // CREATE_NEW: a copy that an earlier save left is the only one of those bytes.
  CFileHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.IsOpen()) throw Refusal(GetLastError());
  DWORD error = WriteAll(out.Get(), bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(out.Get())) error = GetLastError();
  if (error != ERROR_SUCCESS) {
    out.Close();
    DeleteFileW(file.c_str());
    throw Refusal(error);
  }
}

bool Remove(const fs::path& file) { return DeleteFileW(file.c_str()) != FALSE; }

}  // namespace vanto::file
