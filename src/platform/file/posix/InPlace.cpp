// platform/file/SafeSave.h on POSIX, the steps of a save in place (SafeSave.cpp has the one-step
// replacement): the scratch file in memory (memfd), reading and overwriting a file without
// truncating it first, and the recovery copy under $XDG_STATE_HOME/vantoconfig/.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/file/SafeSave.h"
#include "platform/file/TempNames.h"
#include "platform/file/posix/PosixFile.h"
#include "platform/posix/PosixFd.h"
#include "platform/posix/RegularFile.h"

namespace vanto::file {

namespace {

using posix::UniqueFd;

class MemoryScratch final : public Scratch {
 public:
  explicit MemoryScratch(int fd) : m_fd(fd) {}

  OpenFile File() const override {
    return OpenFile{static_cast<std::intptr_t>(m_fd.Get()),
                    "/proc/self/fd/" + std::to_string(m_fd.Get())};
  }

  std::string Bytes() const override {
    struct stat st {};
    if (::fstat(m_fd.Get(), &st) != 0) Refuse(errno);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(m_fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        Refuse(errno);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  UniqueFd m_fd;
};

// The folder that holds the program's state: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state, as the XDG base directories have it.
std::filesystem::path StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr) Refuse(ENOENT);
    home = user->pw_dir;
  }
  return std::filesystem::path(home) / ".local" / "state";
}

void FlushFolder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) (void)::fsync(dir.Get());
}

}  // namespace

std::unique_ptr<Scratch> ScratchInMemory() {
  const int fd = ::memfd_create("VantoConfig.xml", MFD_CLOEXEC);
  if (fd < 0) Refuse(errno);
  return std::make_unique<MemoryScratch>(fd);
}

void Overwrite(const std::filesystem::path& file, const std::string& bytes) {
  // Never O_TRUNC: until the write, the file keeps every old byte.
  posix::RegularFile opened = posix::OpenRegular(file, O_WRONLY);
  if (opened.kind == posix::RegularFile::Kind::NotRegular) throw posix::NotRegularError();
  if (opened.kind != posix::RegularFile::Kind::Regular) Refuse(opened.error);
  UniqueFd& fd = opened.fd;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Refuse(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0) Refuse(errno);
  if (::fsync(fd.Get()) != 0) Refuse(errno);
  if (const int error = fd.Close(); error != 0) Refuse(error);
}

std::filesystem::path RecoveryCopyOf(const std::filesystem::path& target) {
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(target, failed);
  if (failed) Refuse(failed.value());
  return StateHome() / "vantoconfig" /
         RecoveryName<char>(full.lexically_normal().native(), target.filename().native());
}

void CreateFlushed(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code failed;
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) Refuse(failed.value());
  // Exclusive: a copy that an earlier save left is the only one of those bytes.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.Get() < 0) Refuse(errno);
  if (const int error = WriteAll(fd.Get(), bytes); error != 0) {
    ::unlink(file.c_str());
    Refuse(error);
  }
  if (::fsync(fd.Get()) != 0) {
    const int error = errno;
    ::unlink(file.c_str());
    Refuse(error);
  }
  FlushFolder(file.parent_path());
}

bool Remove(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return false;
  FlushFolder(file.parent_path());
  return true;
}

}  // namespace vanto::file
