// What the two halves of the POSIX file backend share (SafeSave.cpp, InPlace.cpp): the refusal
// with the system's text, the folder of a path, and a write of every byte.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/posix/ErrnoStatus.h"

namespace vanto::file {

[[noreturn]] inline void Refuse(int error) { throw ErrnoError(error, ErrorKind::SaveRefused); }

inline std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// 0, or the errno of the first failing call.
inline int WriteAll(int fd, const std::string& bytes) {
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

}  // namespace vanto::file
