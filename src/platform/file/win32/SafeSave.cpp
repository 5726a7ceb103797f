// Windows: the settings file replaced with the wide Win32 file functions. The new content goes
// to a temporary file beside the target, "<target>.tmp-XXXXXX" (CREATE_NEW, so it is ours alone),
// held by the program's own handle without FILE_SHARE_DELETE from its creation until it has
// replaced the target, so that no other save takes it for a leftover: it is written and read
// back through that handle, flushed, given the target's attributes, and renamed over the target
// through the same handle (FileRenameInfo) in one step. Each save first deletes the leftovers of
// killed saves; DeleteFileW fails on one that a running save holds, and that one stays.
#include "platform/file/SafeSave.h"

#include <windows.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/StatusError.h"
#include "platform/Win32Handle.h"
#include "platform/text/win32/Win32Text.h"

namespace vanto::file {

namespace fs = std::filesystem;

namespace {

CStatusError Refusal(DWORD error) { return win32::Win32Error(error, ErrorKind::SaveRefused); }

using win32::CFileHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

constexpr std::wstring_view kTempInfix = L".tmp-";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::wstring_view kTempLetters =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempNameOf(std::wstring_view name, std::wstring_view base) {
  if (name.size() != base.size() + kTempInfix.size() + kTempRandomLength) return false;
  // Names compare without case, as the file system compares them.
  if (CompareStringOrdinal(name.data(), static_cast<int>(base.size() + kTempInfix.size()),
                           (std::wstring(base) + std::wstring(kTempInfix)).c_str(), -1,
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  return name.substr(base.size() + kTempInfix.size()).find_first_not_of(kTempLetters) ==
         std::wstring_view::npos;
}

// Deletes the temporary files of target that a killed save left in its folder. A running save
// holds its own without FILE_SHARE_DELETE, so DeleteFileW fails on it and it stays. Nothing here
// may fail the save.
void RemoveLeftovers(const fs::path& target) {
  const std::wstring base = target.filename().native();
  const fs::path pattern = target.parent_path() / (base + std::wstring(kTempInfix) + L"*");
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

// The temporary file, open for reading and writing with no sharing at all; deleted again unless
// it has replaced the target.
class CTemporaryFile {
 public:
  CTemporaryFile(fs::path path, HANDLE handle) : m_path(std::move(path)), m_file(handle) {}
  ~CTemporaryFile() {
    if (!m_delete) return;
    // Deleted through the handle (when it closes), since no other open may delete it.
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (SetFileInformationByHandle(m_file.Get(), FileDispositionInfo, &dispose, sizeof dispose)) {
      return;
    }
    m_file.Close();
    DeleteFileW(m_path.c_str());
  }
  CTemporaryFile(const CTemporaryFile&) = delete;
  CTemporaryFile& operator=(const CTemporaryFile&) = delete;

  const fs::path& Path() const { return m_path; }
  HANDLE Handle() const { return m_file.Get(); }
  void Keep() { m_delete = false; }

 private:
  fs::path m_path;
  CFileHandle m_file;
  bool m_delete = true;
};

std::wstring RandomSuffix() {
  static std::mt19937 engine{std::random_device{}() ^ GetCurrentProcessId() ^
                             static_cast<unsigned>(GetTickCount64())};
  std::uniform_int_distribution<std::size_t> pick(0, kTempLetters.size() - 1);
  std::wstring suffix(kTempInfix);
  for (std::size_t i = 0; i < kTempRandomLength; ++i) suffix += kTempLetters[pick(engine)];
  return suffix;
}

// Makes a new, empty file with a unique name in target's folder, held without any sharing;
// nullopt and error when the folder takes no new file.
std::optional<CTemporaryFile> CreateTemporary(const fs::path& target, DWORD& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = target;
    candidate += RandomSuffix();
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::optional<CTemporaryFile>(std::in_place, candidate, file);
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

// write(file) through the handle, then the file's data to disk.
void WriteAndFlush(HANDLE handle, const fs::path& path, const Writer& write) {
  try {
    write(OpenFile{reinterpret_cast<std::intptr_t>(handle), path});
  } catch (const CStatusError& e) {
    throw CStatusError(e.GetStatus(), e.GetDescription(), ErrorKind::SaveRefused);
  }
  if (!FlushFileBuffers(handle)) throw Refusal(GetLastError());
}

// Renames the temporary file over target through its own handle, replacing target.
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

}  // namespace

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

void KeepCopy(const fs::path& source, const fs::path& copy) {
  const fs::path target = ResolveTarget(copy);
  CheckWritable(target);
  ReplaceWith(target, [&source](const OpenFile& file) {
    CFileHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.IsOpen()) throw Refusal(GetLastError());
    const auto out = reinterpret_cast<HANDLE>(file.handle);
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(in.Get(), buffer.data(), buffer.size(), &read, nullptr)) {
        throw Refusal(GetLastError());
      }
      if (read == 0) return;
      DWORD written = 0;
      if (!WriteFile(out, buffer.data(), read, &written, nullptr)) {
        throw Refusal(GetLastError());
      }
      if (written != read) throw Refusal(ERROR_WRITE_FAULT);
    }
  });
}

void ReplaceWith(const fs::path& file, const Writer& write) {
  // Full paths: the rename takes no relative one.
  std::error_code failed;
  const fs::path target = fs::absolute(file, failed);
  if (failed) throw Refusal(static_cast<DWORD>(failed.value()));
  RemoveLeftovers(target);
  DWORD error = ERROR_SUCCESS;
  std::optional<CTemporaryFile> temporary = CreateTemporary(target, error);
  if (!temporary) {
    // A folder that takes no new file, with a target that may be written: the old program could
    // save here, so write in place. Only this case gives up the one-step replacement.
    if (error == ERROR_ACCESS_DENIED && Exists(target)) {
      CheckWritable(target);
      CFileHandle inPlace(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!inPlace.IsOpen()) throw Refusal(GetLastError());
      WriteAndFlush(inPlace.Get(), target, write);
      return;
    }
    throw Refusal(error);
  }
  WriteAndFlush(temporary->Handle(), temporary->Path(), write);
  TakeAttributesOf(target, temporary->Handle());
  if (!RenameOver(temporary->Handle(), target)) throw Refusal(GetLastError());
  temporary->Keep();
}

}  // namespace vanto::file
