// Failing file calls for the end-to-end fault tests, preloaded into the real program
// (LD_PRELOAD). VANTO_FAULT lists, comma-separated, what fails:
//   fsync       fsync and fdatasync of a regular file in the current folder (the game's), EIO
//   rename      rename, renameat and renameat2 onto a name starting "VantoConfig.xml", EIO
//   linkat      linkat onto such a name, EIO
//   no-tmpfile  open and openat with O_TMPFILE, EOPNOTSUPP, as a file system without unnamed
//               temporary files answers
//   write-once  the first write of the run to a regular file in the current folder, EIO, as a
//               disk that fails once
//   overwrite   every pwrite onto the settings file itself (a save in place): half of the bytes
//               are written, then EIO, so that the file is torn; "overwrite-once" fails the
//               first such pwrite alone
//   memfd-read  read and pread of a file held in memory (memfd), EIO: the read-back fails
// Each failure is told on standard error as "vanto-fault: CALL", so that a test knows that the
// fault it asked for was met. Everything else goes to the real call.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int Chosen(const char* fault) {
  const char* list = getenv("VANTO_FAULT");
  if (list == NULL) return 0;
  const size_t length = strlen(fault);
  for (const char* p = list; *p != '\0';) {
    const char* end = strchr(p, ',');
    const size_t n = end != NULL ? (size_t)(end - p) : strlen(p);
    if (n == length && strncmp(p, fault, n) == 0) return 1;
    if (end == NULL) break;
    p = end + 1;
  }
  return 0;
}

static int Fail(const char* call, int error) {
  fprintf(stderr, "vanto-fault: %s\n", call);
  errno = error;
  return -1;
}

static int IsSettingsName(const char* path) {
  const char* base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  return strncmp(base, "VantoConfig.xml", 15) == 0;
}

// A regular file whose folder is the current one (an unnamed file reads "DIR/#INODE (deleted)").
static int InCurrentFolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char link[64], target[PATH_MAX], cwd[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0 || getcwd(cwd, sizeof cwd) == NULL) return 0;
  target[n] = '\0';
  char* slash = strrchr(target, '/');
  if (slash == NULL) return 0;
  *slash = '\0';
  return strcmp(target, cwd) == 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// The path that fd was opened by, or "" when there is none.
static void PathOf(int fd, char* target, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, size - 1);
  target[n > 0 ? n : 0] = '\0';
}

static int IsSettingsFile(int fd) {
  char target[PATH_MAX];
  PathOf(fd, target, sizeof target);
  const char* base = strrchr(target, '/');
  return base != NULL && strcmp(base + 1, "VantoConfig.xml") == 0;
}

static int IsMemoryFile(int fd) {
  char target[PATH_MAX];
  PathOf(fd, target, sizeof target);
  return strncmp(target, "/memfd:", 7) == 0;
}

static int g_wroteOnce = 0;
static int g_overwroteOnce = 0;

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Chosen("write-once") && !g_wroteOnce && InCurrentFolder(fd)) {
    g_wroteOnce = 1;
    return Fail("write-once", EIO);
  }
  return REAL(write)(fd, buffer, size);
}

static ssize_t Overwrite(int fd, const void* buffer, size_t size, off_t offset, int once) {
  if (once) g_overwroteOnce = 1;
  // Half of it reaches the file first: a torn file, as a failing disk leaves one.
  if (size > 1) REAL(pwrite)(fd, buffer, size / 2, offset);
  return Fail(once ? "overwrite-once" : "overwrite", EIO);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (Chosen("overwrite") && IsSettingsFile(fd)) return Overwrite(fd, buffer, size, offset, 0);
  if (Chosen("overwrite-once") && !g_overwroteOnce && IsSettingsFile(fd)) {
    return Overwrite(fd, buffer, size, offset, 1);
  }
  return REAL(pwrite)(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite(fd, buffer, size, offset);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (Chosen("memfd-read") && IsMemoryFile(fd)) return Fail("memfd-read", EIO);
  return REAL(read)(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (Chosen("memfd-read") && IsMemoryFile(fd)) return Fail("memfd-read", EIO);
  return REAL(pread)(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  return pread(fd, buffer, size, offset);
}

int fsync(int fd) {
  if (Chosen("fsync") && InCurrentFolder(fd)) return Fail("fsync", EIO);
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  if (Chosen("fsync") && InCurrentFolder(fd)) return Fail("fsync", EIO);
  return REAL(fdatasync)(fd);
}

int rename(const char* from, const char* to) {
  if (Chosen("rename") && IsSettingsName(to)) return Fail("rename", EIO);
  return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Chosen("rename") && IsSettingsName(to)) return Fail("rename", EIO);
  return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (Chosen("rename") && IsSettingsName(to)) return Fail("rename", EIO);
  return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (Chosen("linkat") && IsSettingsName(to)) return Fail("linkat", EIO);
  return REAL(linkat)(fromDir, from, toDir, to, flags);
}

static int Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE && Chosen("no-tmpfile"); }

// The mode argument is there only with O_CREAT or O_TMPFILE.
#define MODE_ARG(flags, mode)                                  \
  mode_t mode = 0;                                             \
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) { \
    va_list args;                                              \
    va_start(args, flags);                                     \
    mode = (mode_t)va_arg(args, int);                          \
    va_end(args);                                              \
  }

int open(const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  if (Unnamed(flags)) return Fail("no-tmpfile", EOPNOTSUPP);
  return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  if (Unnamed(flags)) return Fail("no-tmpfile", EOPNOTSUPP);
  return REAL(open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  if (Unnamed(flags)) return Fail("no-tmpfile", EOPNOTSUPP);
  return REAL(openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  MODE_ARG(flags, mode)
  if (Unnamed(flags)) return Fail("no-tmpfile", EOPNOTSUPP);
  return REAL(openat64)(dir, path, flags, mode);
}
