// platform/file/SafeSave.h on Windows (posix/ is the other one), the replacement in one step, with
// the wide Win32 file functions. The new content goes to a temporary file beside the target,
// "<target>.tmp-XXXXXX" (CREATE_NEW, so it is ours alone), held by the program's own handle
// without any sharing from its creation until it has replaced the target, so that no other save
// takes it for a leftover. Right after its creation the file is marked for deletion through that
// handle (FileDispositionInfo), so that a killed process leaves nothing: the system deletes it
// when the handle goes. Commit flushes it, clears the mark, gives it the target's attributes and
// renames it over the target through the same handle (FileRenameInfo) in one step. A file whose
// mark could not be cleared is never renamed: a rename succeeds on a file that is still to be
// deleted, and the settings file would go with its handle. Leftovers of a power loss (a file that
// was never marked, or that the system had no time to delete) are deleted by the next save;
// DeleteFileW fails on one that a running save holds, and that one stays. The steps of a save in
// place are in InPlace.cpp.
#include "platform/file/SafeSave.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file/TempNames.h"
#include "platform/file/win32/SafeSaveSeam.h"
#include "platform/file/win32/Win32File.h"

namespace vanto::file {

namespace fs = std::filesystem;

namespace {

using win32::CFileHandle;

BOOL SystemSetDisposition(HANDLE file, BOOL deleteFile) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteFile;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

seam::SetDisposition g_setDisposition = SystemSetDisposition;

// Opens an existing file (or folder) for its attributes alone, following links.
CFileHandle OpenForQuery(const fs::path& file) {
  return CFileHandle(CreateFileW(file.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The final path as a plain DOS path: "\\?\C:\x" becomes "C:\x", "\\?\UNC\s\x" becomes "\\s\x".
std::wstring WithoutLongPrefix(std::wstring path) {
  if (path.starts_with(LR"(\\?\UNC\)")) return L"\\" + path.substr(7);
  if (path.starts_with(LR"(\\?\)")) return path.substr(4);
  return path;
}

// Names compare without case, as the file system compares them.
bool IsTempNameOf(std::wstring_view name, std::wstring_view base) {
  return file::IsTempNameOf<wchar_t>(name, base, [](std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  });
}

// Deletes the temporary files of target that a killed save left in its folder. A running save
// holds its own without sharing, so DeleteFileW fails on it and it stays. Nothing here may fail
// the save.
void RemoveLeftovers(const fs::path& target) {
  const std::wstring base = target.filename().native();
  const fs::path pattern =
      target.parent_path() / (base + std::wstring(TempInfix<wchar_t>()) + L"*");
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        IsTempNameOf(found.cFileName, base)) {
      names.emplace_back(found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const auto& name : names) DeleteFileW((target.parent_path() / name).c_str());
}

// Renames the file of handle over target, replacing target.
bool RenameOver(HANDLE handle, const fs::path& target) {
  const std::wstring& name = target.native();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

// The attributes that the player may have given the file (hidden, say) go over to its successor.
void TakeAttributesOf(const fs::path& target, HANDLE handle) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  basic.FileAttributes = (attributes & kKept) != 0 ? attributes & kKept : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// The temporary file of one target until Commit has put it in the target's place; destroyed
// before that, it goes and the target stays.
class CWin32Replacement final : public Replacement {
 public:
  CWin32Replacement(fs::path target, fs::path path, HANDLE handle)
      : m_target(std::move(target)), m_path(std::move(path)), m_file(handle) {
    // Without the mark the file is an ordinary leftover after a kill, which the next save
    // removes; the save goes on either way.
    m_bDeletePending = g_setDisposition(m_file.Get(), TRUE) != FALSE;
  }

  ~CWin32Replacement() override {
    if (m_bReplaced) return;
    if (m_bDeletePending || g_setDisposition(m_file.Get(), TRUE)) return;  // goes with the handle
    // No other open may delete the file while the handle holds it without sharing.
    m_file.Close();
    DeleteFileW(m_path.c_str());
  }
  CWin32Replacement(const CWin32Replacement&) = delete;
  CWin32Replacement& operator=(const CWin32Replacement&) = delete;

  OpenFile File() const override {
    return OpenFile{reinterpret_cast<std::intptr_t>(m_file.Get()), m_path};
  }

  void Commit() override {
    const HANDLE handle = m_file.Get();
    if (!FlushFileBuffers(handle)) throw Refusal(GetLastError());
    // Judged by the call's answer alone: a query of the disposition is not to be trusted (Wine's
    // FileStandardInfo always says that nothing is pending).
    if (m_bDeletePending) {
      if (!g_setDisposition(handle, FALSE)) throw Refusal(GetLastError());
      m_bDeletePending = false;
    }
    TakeAttributesOf(m_target, handle);
    if (!RenameOver(handle, m_target)) throw Refusal(GetLastError());
    m_bReplaced = true;
    // It is the settings file now, which others may open again.
    m_file.Close();
  }

 private:
  fs::path m_target;
  fs::path m_path;
  CFileHandle m_file;
  bool m_bDeletePending = false;  // the last setting of the disposition that succeeded
  bool m_bReplaced = false;
};

// A new, empty file with a unique name beside target, held without any sharing; null and error
// when none could be made.
std::unique_ptr<CWin32Replacement> CreateBeside(const fs::path& target, DWORD& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = target.parent_path() / RandomTempName<wchar_t>(target.filename().native());
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return std::make_unique<CWin32Replacement>(target, std::move(candidate), file);
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

// The rename takes full paths alone.
fs::path FullPath(const fs::path& file) {
  std::error_code failed;
  fs::path full = fs::absolute(file, failed);
  if (failed) throw Refusal(static_cast<DWORD>(failed.value()));
  return full;
}

}  // namespace

namespace seam {

SetDisposition ReplaceSetDisposition(SetDisposition how) {
  return std::exchange(g_setDisposition, how != nullptr ? how : SystemSetDisposition);
}

}  // namespace seam

fs::path ResolveTarget(const fs::path& file) {
  // The final path of what the name opens, through symbolic links and other reparse points.
  // Asked of every file: Wine shows a POSIX symbolic link as a plain file, yet resolves it here.
  CFileHandle handle = OpenForQuery(file);
  if (!handle.IsOpen()) {
    const DWORD error = GetLastError();
    if (error == ERROR_CANT_RESOLVE_FILENAME) throw Refusal(error);  // a loop of links
    return file;  // missing, or a link to nothing: the save makes the file under this name
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle.Get(), path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return file;  // a file system that cannot say: the name itself
    if (length < path.size()) {
      path.resize(length);
      return WithoutLongPrefix(std::move(path));
    }
    path.resize(length);  // the size that the path needs, terminator included
  }
}

bool Exists(const fs::path& target) { return OpenForQuery(target).IsOpen(); }

void CheckWritable(const fs::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;  // a new file
    throw Refusal(error);
  }
  // A rename could replace a read-only file; the player marked it so that nothing does.
  if (attributes & FILE_ATTRIBUTE_READONLY) throw Refusal(ERROR_ACCESS_DENIED);
  // Opening for writing changes nothing, and refuses as a direct write would (rights, locks).
  CFileHandle handle(CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.IsOpen()) throw Refusal(GetLastError());
}

std::unique_ptr<Replacement> ReplacementBeside(const fs::path& file) {
  const fs::path target = FullPath(file);
  RemoveLeftovers(target);
  DWORD error = ERROR_SUCCESS;
  std::unique_ptr<CWin32Replacement> replacement = CreateBeside(target, error);
  if (replacement) return replacement;
  if (error == ERROR_ACCESS_DENIED) return nullptr;  // the folder takes no new file
  throw Refusal(error);
}

void KeepCopy(const fs::path& source, const fs::path& copy) {
  const std::string bytes = ReadBytes(source);
  const fs::path target = ResolveTarget(copy);
  CheckWritable(target);
  const std::unique_ptr<Replacement> replacement = ReplacementBeside(target);
  if (!replacement) throw Refusal(ERROR_ACCESS_DENIED);
  const DWORD error = WriteAll(reinterpret_cast<HANDLE>(replacement->File().handle), bytes);
  if (error != ERROR_SUCCESS) throw Refusal(error);
  replacement->Commit();
}

}  // namespace vanto::file
