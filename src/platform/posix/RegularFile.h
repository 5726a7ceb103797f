// Linux builds: the settings file opened for reading so that nothing can make the program wait
// (a FIFO without a writer, a device), checked to be a regular file (a link to one is followed),
// and read no further than the size it had when opened. Shared by the file and DOM backends, so
// that every read of the settings file takes the same care.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/StatusError.h"
#include "platform/posix/PosixFd.h"

namespace vanto::posix {

struct RegularFile {
  enum class Kind { Regular, Missing, NotRegular, Failed };
  UniqueFd fd;
  Kind kind = Kind::Failed;
  int error = 0;         // Failed: the errno of the open or fstat
  std::size_t size = 0;  // Regular: the size at open
  struct stat info {};   // Regular: the file's identity and permission bits
};

// flags: O_RDONLY, or O_RDWR / O_WRONLY for a file about to be written in place.
inline RegularFile OpenRegular(const std::filesystem::path& path, int flags = O_RDONLY) {
  RegularFile file;
  file.fd = UniqueFd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd.Get() < 0) {
    file.error = errno;
    file.kind = file.error == ENOENT ? RegularFile::Kind::Missing : RegularFile::Kind::Failed;
    // A folder cannot be opened for writing; it is no settings file either way.
    if (file.error == EISDIR) file.kind = RegularFile::Kind::NotRegular;
    return file;
  }
  if (::fstat(file.fd.Get(), &file.info) != 0) {
    file.error = errno;
    return file;
  }
  if (!S_ISREG(file.info.st_mode)) {
    file.kind = RegularFile::Kind::NotRegular;
    return file;
  }
  file.kind = RegularFile::Kind::Regular;
  file.size = static_cast<std::size_t>(file.info.st_size);
  return file;
}

// Reads up to size bytes from offset 0 into bytes (what is there: a file that shrank meanwhile
// gives fewer); 0 or the errno.
inline int ReadUpTo(int fd, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

inline CStatusError NotRegularError() {
  return CStatusError(kNotRegularFile, {}, ErrorKind::NotRegularFile);
}

}  // namespace vanto::posix
