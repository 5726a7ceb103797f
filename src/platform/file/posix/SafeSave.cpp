// platform/file/SafeSave.h on POSIX (win32/ is the Windows one): a temporary file beside the
// target made with mkostemp, fsync, fchown/fchmod, rename over the target, fsync of the folder.
#include "platform/file/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "platform/ErrnoStatus.h"
#include "platform/StatusError.h"
#include "platform/text/Utf.h"

namespace vanto::file {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit before ELOOP

[[noreturn]] void Refuse(int error) { throw ErrnoError(error, ErrorKind::SaveRefused); }

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return m_fd; }
  // Closes now, reporting the error that close gives.
  int Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// A temporary file created exclusively (mode 0600) in the target's folder, removed again unless
// it has replaced the target.
class TempFile {
 public:
  // 0, or the errno of the failed creation.
  int Create(const std::filesystem::path& target) {
    std::string pattern = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    m_fd = std::make_unique<UniqueFd>(fd);
    m_path = pattern;
    return 0;
  }
  ~TempFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Fd() const { return m_fd->Get(); }
  const std::string& Path() const { return m_path; }
  void Renamed() { m_path.clear(); }

 private:
  std::unique_ptr<UniqueFd> m_fd;
  std::string m_path;
};

// Runs the caller's writer; whatever it throws becomes a refused save.
void RunWriter(const std::function<void(const std::filesystem::path&)>& write,
               const std::filesystem::path& path) {
  try {
    write(path);
  } catch (const CStatusError& e) {
    throw CStatusError(e.GetStatus(), e.GetDescription(), ErrorKind::SaveRefused);
  } catch (const std::bad_alloc&) {
    throw CStatusError(kOutOfMemory, u"Out of memory.", ErrorKind::SaveRefused);
  }
}

bool ReadAll(const std::filesystem::path& file, std::string& bytes, int& error) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = errno;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// 0, or the errno of the first failing call.
int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Puts bytes back into file after a failed write in place; nothing more can be done when that
// fails too.
void RestoreInPlace(const std::filesystem::path& file, const std::string& bytes) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.Get() < 0) return;
  if (WriteAll(fd.Get(), bytes) == 0) ::fsync(fd.Get());
}

// The folder allows no new file, but the target itself is writable: write it where it is. Only
// this case gives up atomicity; the old bytes are held so that a failed write can put them back.
void WriteInPlace(const std::filesystem::path& target,
                  const std::function<void(const std::filesystem::path&)>& write) {
  std::string old;
  int error = 0;
  if (!ReadAll(target, old, error)) Refuse(error);
  try {
    RunWriter(write, target);
  } catch (...) {
    RestoreInPlace(target, old);
    throw;
  }
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.Get() < 0 || ::fsync(fd.Get()) != 0) {
    error = errno;
    RestoreInPlace(target, old);
    Refuse(error);
  }
}

// Replaces target with what write puts into a temporary file beside it. The new file takes the
// permission bits, owner and group of like (where the process may give them), or those of a new
// file when like is null.
void Replace(const std::filesystem::path& target, const struct stat* like,
             const std::function<void(const std::filesystem::path&)>& write) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  TempFile temp;
  if (const int error = temp.Create(target); error != 0) {
    if ((error == EACCES || error == EROFS) && exists &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) {
      WriteInPlace(target, write);
      return;
    }
    Refuse(error);
  }

  RunWriter(write, temp.Path());

  if (like != nullptr) {
    // Owner and group only where the process may; a failure leaves them the process's own.
    if (::fchown(temp.Fd(), like->st_uid, like->st_gid) != 0) {
      (void)::fchown(temp.Fd(), static_cast<uid_t>(-1), like->st_gid);
    }
  }
  mode_t mode = 0;
  if (like != nullptr) {
    mode = like->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(temp.Fd(), mode) != 0) Refuse(errno);
  if (::fsync(temp.Fd()) != 0) Refuse(errno);
  if (::rename(temp.Path().c_str(), target.c_str()) != 0) Refuse(errno);
  temp.Renamed();

  // The new file is in place now, and the old one is gone: a folder that cannot be flushed
  // (some file systems refuse fsync on folders) changes nothing about that.
  const auto folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) (void)::fsync(dir.Get());
}

}  // namespace

std::filesystem::path ResolveTarget(const std::filesystem::path& file) {
  std::filesystem::path current = file;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      Refuse(errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    if (links == kMaxLinks) Refuse(ELOOP);
    std::error_code error;
    const auto link = std::filesystem::read_symlink(current, error);
    if (error) Refuse(error.value());
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
}

bool Exists(const std::filesystem::path& target) {
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0;
}

void CheckWritable(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    Refuse(errno);
  }
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Refuse(errno);
}

void KeepCopy(const std::filesystem::path& source, const std::filesystem::path& copy) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) Refuse(errno);
  std::string bytes;
  int error = 0;
  if (!ReadAll(source, bytes, error)) Refuse(error);
  // The copy is as private as the file it keeps.
  Replace(copy, &st, [&bytes](const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.Get() < 0) Refuse(errno);
    if (const int e = WriteAll(fd.Get(), bytes); e != 0) Refuse(e);
    if (const int e = fd.Close(); e != 0) Refuse(e);
  });
}

void ReplaceWith(const std::filesystem::path& target,
                 const std::function<void(const std::filesystem::path&)>& write) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  Replace(target, exists ? &st : nullptr, write);
}

}  // namespace vanto::file
