// platform/file/SafeSave.h on POSIX (win32/ is the Windows one): an unnamed temporary file in the
// target's folder (O_TMPFILE; a named one from mkostemp where the file system has none), written,
// fchown/fchmod, fsync, named with linkat, renamed over the target, fsync of the folder.
#include "platform/file/SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ErrnoStatus.h"
#include "platform/PosixFd.h"
#include "platform/StatusError.h"
#include "platform/text/Utf.h"

namespace vanto::file {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit before ELOOP

[[noreturn]] void Refuse(int error) { throw ErrnoError(error, ErrorKind::SaveRefused); }

using posix::UniqueFd;

// The temporary files of a target are named "<target>.tmp-" and six letters or digits, in the
// target's folder: the pattern by which the next save finds what a killed one left behind.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::string_view kTempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempNameOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTempInfix.size() + kTempRandomLength) return false;
  if (!name.starts_with(base) || name.substr(base.size(), kTempInfix.size()) != kTempInfix) {
    return false;
  }
  const auto random = name.substr(base.size() + kTempInfix.size());
  return random.find_first_not_of(kTempLetters) == std::string_view::npos;
}

std::string RandomTempName(std::string_view base) {
  static std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempLetters.size() - 1);
  std::string name(base);
  name += kTempInfix;
  for (std::size_t i = 0; i < kTempRandomLength; ++i) name += kTempLetters[pick(engine)];
  return name;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of target that a killed save left in its folder. A running save
// holds an exclusive flock on its temporary file for as long as the file has a name, so a file
// that cannot be locked at once is left alone. Nothing here may fail the save.
void RemoveLeftovers(const std::filesystem::path& target) {
  const std::string base = target.filename().string();
  UniqueFd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return;
  const int listing = ::dup(dir.Get());
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTempNameOf(entry->d_name, base)) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);

  for (const std::string& name : names) {
    UniqueFd fd(::openat(dir.Get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a running save's
    // Only the file that was locked: the name may have gone to another file meanwhile.
    struct stat named {};
    if (::fstatat(dir.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(opened, named)) {
      (void)::unlinkat(dir.Get(), name.c_str(), 0);
    }
  }
}

// The temporary file that takes the target's place, held under an exclusive flock for its whole
// life so that no other save takes it for a leftover. Where the file system allows it, the file
// has no name until it is complete (O_TMPFILE), and gets one just before the rename (Link); the
// fallback is a named file made by mkostemp. Whatever name it has is removed again unless the
// file has replaced the target.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (!m_name.empty()) ::unlink(m_name.c_str());
    if (m_fd >= 0) ::close(m_fd);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // 0, or the errno of the failed creation.
  int Create(const std::filesystem::path& target) {
    m_target = target;
    const auto folder = FolderOf(target);
    // The unnamed file gets its name through /proc; without /proc it could get none.
    if (::access("/proc/self/fd", X_OK) != 0) return CreateNamed();
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0) return ::flock(m_fd, LOCK_EX) == 0 ? 0 : errno;
    // A file system (or kernel) without unnamed files says so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOTSUP) {
      return errno;
    }
    return CreateNamed();
  }

  int Fd() const { return m_fd; }
  // The name by which the writer can open the file again.
  std::filesystem::path Path() const {
    if (!m_name.empty()) return m_name;
    return "/proc/self/fd/" + std::to_string(Fd());
  }
  bool IsUnnamed() const { return m_name.empty(); }

  // Gives the unnamed file its name beside the target; 0 or the errno. The flock taken at
  // creation covers the name from its first moment.
  int Link() {
    if (!m_name.empty()) return 0;
    const std::string proc = "/proc/self/fd/" + std::to_string(Fd());
    const std::string folder = FolderOf(m_target).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = RandomTempName(m_target.filename().string());
      std::string path = (std::filesystem::path(folder) / name).string();
      // AT_SYMLINK_FOLLOW through /proc needs no capability, unlike AT_EMPTY_PATH.
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_name = std::move(path);  // no allocation between the name and its owner
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  const std::string& Name() const { return m_name; }
  void Renamed() { m_name.clear(); }

 private:
  int CreateNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string pattern = m_target.string() + std::string(kTempInfix) + "XXXXXX";
      if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
      const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) return errno;
      m_fd = fd;
      if (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        return error;
      }
      // Another save may have taken the new file for a leftover before it was locked, and
      // removed it: then make another one.
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) == 0 && ::lstat(pattern.c_str(), &named) == 0 &&
          SameFile(held, named)) {
        m_name = std::move(pattern);
        return 0;
      }
    }
    return EEXIST;
  }

  std::filesystem::path m_target;
  int m_fd = -1;
  std::string m_name;  // while the file has one
};

// Runs the caller's writer; whatever it throws becomes a refused save.
void RunWriter(const Writer& write, const OpenFile& file) {
  try {
    write(file);
  } catch (const CStatusError& e) {
    throw CStatusError(e.GetStatus(), e.GetDescription(), ErrorKind::SaveRefused);
  } catch (const std::bad_alloc&) {
    throw CStatusError(kOutOfMemory, u"Out of memory.", ErrorKind::SaveRefused);
  }
}

OpenFile Handed(int fd, const std::filesystem::path& path) {
  return OpenFile{static_cast<std::intptr_t>(fd), path};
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
void WriteInPlace(const std::filesystem::path& target, const Writer& write) {
  std::string old;
  int error = 0;
  if (!ReadAll(target, old, error)) Refuse(error);
  UniqueFd fd(::open(target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
  if (fd.Get() < 0) Refuse(errno);
  try {
    RunWriter(write, Handed(fd.Get(), target));
  } catch (...) {
    RestoreInPlace(target, old);
    throw;
  }
  if (::fsync(fd.Get()) != 0) {
    error = errno;
    RestoreInPlace(target, old);
    Refuse(error);
  }
}

// Replaces target with what write puts into a temporary file beside it. The new file takes the
// permission bits, owner and group of like (where the process may give them), or those of a new
// file when like is null. The phases, as the system calls show them: the unnamed file is made
// (open with O_TMPFILE) and locked, written, fchown/fchmod, fsync; linkat gives it its name;
// rename puts it in the target's place; fsync of the folder.
void Replace(const std::filesystem::path& target, const struct stat* like, const Writer& write) {
  RemoveLeftovers(target);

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

  RunWriter(write, Handed(temp.Fd(), temp.Path()));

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
  if (const int error = temp.Link(); error != 0) Refuse(error);
  if (::rename(temp.Name().c_str(), target.c_str()) != 0) Refuse(errno);
  temp.Renamed();

  // The new file is in place now, and the old one is gone: a folder that cannot be flushed
  // (some file systems refuse fsync on folders) changes nothing about that.
  UniqueFd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  Replace(copy, &st, [&bytes](const OpenFile& file) {
    if (const int e = WriteAll(static_cast<int>(file.handle), bytes); e != 0) Refuse(e);
  });
}

void ReplaceWith(const std::filesystem::path& target, const Writer& write) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  Replace(target, exists ? &st : nullptr, write);
}

}  // namespace vanto::file
