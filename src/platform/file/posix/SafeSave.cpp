// platform/file/SafeSave.h on POSIX (win32/ is the Windows one), the replacement in one step: an
// unnamed temporary file in the target's folder (O_TMPFILE; a named one from mkostemp where the
// file system has none), written, fchown/fchmod, fsync, named with linkat, renamed over the
// target, fsync of the folder. The steps of a save in place are in InPlace.cpp.
#include "platform/file/SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/StatusError.h"
#include "platform/file/TempNames.h"
#include "platform/file/posix/PosixFile.h"
#include "platform/posix/ErrnoStatus.h"
#include "platform/posix/PosixFd.h"
#include "platform/text/Utf.h"

namespace vanto::file {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit before ELOOP

using posix::UniqueFd;

bool IsTempNameOf(std::string_view name, std::string_view base) {
  return file::IsTempNameOf<char>(name, base,
                                  [](std::string_view a, std::string_view b) { return a == b; });
}

std::string RandomTempName(std::string_view base) { return file::RandomTempName<char>(base); }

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
    if (m_fd >= 0) return Lock(m_fd);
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
      std::string pattern = m_target.string() + std::string(TempInfix<char>()) + "XXXXXX";
      if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
      const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) return errno;
      m_fd = fd;
      if (const int error = Lock(fd); error != 0) {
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

  // 0, or the errno of a failing flock. A file system without locks (NFS without its lock
  // service) saves unlocked: the clean-up of leftovers, which needs the lock to tell a running
  // save's file, then removes nothing there.
  static int Lock(int fd) {
    if (::flock(fd, LOCK_EX) == 0) return 0;
    const int error = errno;
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS ? 0 : error;
  }

  std::filesystem::path m_target;
  int m_fd = -1;
  std::string m_name;  // while the file has one
};

// The replacement of one target: a TempFile until Commit puts it in the target's place.
class PosixReplacement final : public Replacement {
 public:
  // The file takes the permission bits, owner and group of like (where the process may give
  // them), else the target's, else a new file's.
  explicit PosixReplacement(std::filesystem::path target, const struct stat* like = nullptr)
      : m_target(std::move(target)) {
    if (like != nullptr) {
      m_like = *like;
      m_hasLike = true;
    } else {
      m_hasLike = ::stat(m_target.c_str(), &m_like) == 0;
    }
  }

  // 0, or the errno of the failed creation.
  int Create() { return m_temp.Create(m_target); }

  OpenFile File() const override {
    return OpenFile{static_cast<std::intptr_t>(m_temp.Fd()), m_temp.Path()};
  }

  // fchown/fchmod, fsync, linkat gives the file its name, rename puts it in the target's place,
  // fsync of the folder.
  void Commit() override {
    const int fd = m_temp.Fd();
    if (m_hasLike) {
      // Owner and group only where the process may; a failure leaves them the process's own.
      if (::fchown(fd, m_like.st_uid, m_like.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), m_like.st_gid);
      }
    }
    mode_t mode = 0;
    if (m_hasLike) {
      mode = m_like.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
      // A file system with fixed permission bits (FAT, some network shares) refuses to change
      // them: the save goes on where the file has the bits it must have anyway.
      const int error = errno;
      struct stat made {};
      if ((error != EPERM && error != EOPNOTSUPP) || ::fstat(fd, &made) != 0 ||
          (made.st_mode & 07777) != mode) {
        Refuse(error);
      }
    }
    if (::fsync(fd) != 0) Refuse(errno);
    if (const int error = m_temp.Link(); error != 0) Refuse(error);
    if (::rename(m_temp.Name().c_str(), m_target.c_str()) != 0) Refuse(errno);
    m_temp.Renamed();

    // The new file is in place now, and the old one is gone: a folder that cannot be flushed
    // (some file systems refuse fsync on folders) changes nothing about that.
    UniqueFd dir(::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) (void)::fsync(dir.Get());
  }

 private:
  std::filesystem::path m_target;
  struct stat m_like {};
  bool m_hasLike = false;
  TempFile m_temp;
};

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

namespace {

// No right to make a file there, or a read-only or immutable folder.
bool FolderTakesNoNewFile(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

std::unique_ptr<Replacement> ReplacementBeside(const std::filesystem::path& target) {
  RemoveLeftovers(target);
  auto replacement = std::make_unique<PosixReplacement>(target);
  if (const int error = replacement->Create(); error != 0) {
    if (FolderTakesNoNewFile(error)) return nullptr;
    Refuse(error);
  }
  return replacement;
}

void KeepCopy(const std::filesystem::path& source, const std::filesystem::path& copy) {
  const std::string bytes = ReadBytes(source);
  // The copy is as private as the file it keeps.
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) Refuse(errno);
  RemoveLeftovers(copy);
  PosixReplacement replacement(copy, &st);
  if (const int error = replacement.Create(); error != 0) Refuse(error);
  if (const int e = WriteAll(static_cast<int>(replacement.File().handle), bytes); e != 0) {
    Refuse(e);
  }
  replacement.Commit();
}

}  // namespace vanto::file
