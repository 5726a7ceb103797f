// Preloaded into the real program: allocations of VANTO_ALLOC_LIMIT bytes or more fail, as when
// memory runs out for a large settings file. Both the C++ allocations and the C ones (malloc,
// calloc, realloc: libxml2 builds its tree with them) are taken; memory from here is glibc's,
// and goes back through free and the default delete.
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);                     // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t count, std::size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* p, std::size_t size);           // NOLINT(bugprone-reserved-identifier)
}

namespace {

// Read once the process has its environment (before that, nothing is refused); getenv does not
// allocate, and this is read inside malloc.
std::size_t g_limit = 0;
bool g_sticky = false;

__attribute__((constructor)) void ReadSettings() {
  const char* text = std::getenv("VANTO_ALLOC_LIMIT");
  g_limit = text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
  g_sticky = std::getenv("VANTO_ALLOC_STICKY") != nullptr;
}

// VANTO_ALLOC_STICKY=1: once one has failed, every later C++ allocation fails too, as when the
// process has no memory left at all (then even the message cannot be made). The toolkit's own C
// allocations go on, so that the program can still end.
bool g_failedOnce = false;

bool Refused(std::size_t size) {
  if (g_limit == 0 || size < g_limit) return false;
  g_failedOnce = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (Refused(size) || (g_failedOnce && g_sticky)) {
    g_failedOnce = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  if (Refused(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return __libc_calloc(count, size);
  if (Refused(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  if (Refused(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, size);
}
}

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
