// POSIX builds: a system error number as the program's status and the system's own text.
#pragma once

#include <cerrno>
#include <system_error>

#include "platform/StatusError.h"
#include "platform/text/Utf.h"

namespace vanto {

inline Status StatusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOMEM:
      return kOutOfMemory;
    case ENOSPC:
      return static_cast<Status>(0x80070070u);  // disk full
    default:
      return kFail;
  }
}

inline CStatusError ErrnoError(int error, ErrorKind kind = ErrorKind::Dom) {
  return CStatusError(StatusFromErrno(error),
                      text::Utf8ToUtf16(std::system_category().message(error)), kind);
}

}  // namespace vanto
