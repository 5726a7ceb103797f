// Windows: the settings file replaced with the wide Win32 file functions. The new content goes
// to a temporary file beside the target (CREATE_NEW, so it is ours alone), is flushed, and takes
// the target's place in one step: ReplaceFileW, which keeps the target's attributes and
// security, or MoveFileExW when there is no target yet.
#include "platform/file/SafeSave.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "platform/StatusError.h"
#include "platform/text/win32/Win32Text.h"

namespace vanto::file {

namespace fs = std::filesystem;

namespace {

CStatusError Refusal(DWORD error) { return win32::Win32Error(error, ErrorKind::SaveRefused); }

class CFileHandle {
 public:
  explicit CFileHandle(HANDLE handle) : m_hFile(handle) {}
  ~CFileHandle() {
    if (IsOpen()) CloseHandle(m_hFile);
  }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_hFile; }

 private:
  HANDLE m_hFile;
};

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

// Removes the temporary file when the save does not get as far as the replacement.
class CTemporaryFile {
 public:
  explicit CTemporaryFile(fs::path path) : m_path(std::move(path)) {}
  ~CTemporaryFile() {
    if (!m_path.empty()) DeleteFileW(m_path.c_str());
  }
  CTemporaryFile(const CTemporaryFile&) = delete;
  CTemporaryFile& operator=(const CTemporaryFile&) = delete;

  const fs::path& Path() const { return m_path; }
  void Keep() { m_path.clear(); }

 private:
  fs::path m_path;
};

// Makes a new, empty file with a unique name in target's folder; nullopt and error when the
// folder takes no new file.
std::optional<fs::path> CreateTemporary(const fs::path& target, DWORD& error) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long tag = (GetTickCount64() << 16) ^ (++counter * 0x9E3779B1u);
    std::array<wchar_t, 64> suffix{};
    swprintf(suffix.data(), suffix.size(), L".%lx-%llx.tmp", GetCurrentProcessId(), tag);
    fs::path candidate = target;
    candidate += suffix.data();
    CFileHandle file(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen()) return candidate;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

// write(file), then the file's data to disk.
void WriteAndFlush(const fs::path& file,
                   const std::function<void(const std::filesystem::path&)>& write) {
  try {
    write(file);
  } catch (const CStatusError& e) {
    throw CStatusError(e.GetStatus(), e.GetDescription(), ErrorKind::SaveRefused);
  }
  CFileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.IsOpen()) throw Refusal(GetLastError());
  if (!FlushFileBuffers(handle.Get())) throw Refusal(GetLastError());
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
  ReplaceWith(target, [&source](const fs::path& file) {
    CFileHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.IsOpen()) throw Refusal(GetLastError());
    CFileHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.IsOpen()) throw Refusal(GetLastError());
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(in.Get(), buffer.data(), buffer.size(), &read, nullptr)) {
        throw Refusal(GetLastError());
      }
      if (read == 0) return;
      DWORD written = 0;
      if (!WriteFile(out.Get(), buffer.data(), read, &written, nullptr)) {
        throw Refusal(GetLastError());
      }
      if (written != read) throw Refusal(ERROR_WRITE_FAULT);
    }
  });
}

void ReplaceWith(const fs::path& file,
                 const std::function<void(const std::filesystem::path&)>& write) {
  // Full paths: Wine's ReplaceFileW refuses relative ones (ERROR_DIRECTORY).
  std::error_code failed;
  const fs::path target = fs::absolute(file, failed);
  if (failed) throw Refusal(static_cast<DWORD>(failed.value()));
  DWORD error = ERROR_SUCCESS;
  std::optional<fs::path> created = CreateTemporary(target, error);
  if (!created) {
    // A folder that takes no new file, with a target that may be written: the old program could
    // save here, so write in place. Only this case gives up the one-step replacement.
    if (error == ERROR_ACCESS_DENIED && Exists(target)) {
      CheckWritable(target);
      WriteAndFlush(target, write);
      return;
    }
    throw Refusal(error);
  }
  CTemporaryFile temporary(std::move(*created));
  WriteAndFlush(temporary.Path(), write);

  if (!Exists(target)) {
    if (!MoveFileExW(temporary.Path().c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw Refusal(GetLastError());
    }
    temporary.Keep();
    return;
  }
  if (!ReplaceFileW(target.c_str(), temporary.Path().c_str(), nullptr, 0, nullptr, nullptr)) {
    error = GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) throw Refusal(error);
    // The old file is already gone and the new content is only in the temporary file: move it
    // into place, and never delete it.
    const fs::path made = temporary.Path();
    temporary.Keep();
    if (!MoveFileExW(made.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw Refusal(GetLastError());
    }
    return;
  }
  temporary.Keep();
}

}  // namespace vanto::file
