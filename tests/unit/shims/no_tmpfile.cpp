// Preloaded into a test program to stand for a file system without unnamed files: every open
// that asks for O_TMPFILE fails with EOPNOTSUPP, as such a file system answers; every other open
// goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool AsksForUnnamedFile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument exists only with O_CREAT or O_TMPFILE.
bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || AsksForUnnamedFile(flags); }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (AsksForUnnamedFile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (AsksForUnnamedFile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (AsksForUnnamedFile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(folder, path, flags, mode);
}

}  // extern "C"
