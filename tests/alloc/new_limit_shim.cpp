// Preloaded into the real program: the C++ allocations of VANTO_NEW_LIMIT bytes or more fail, as
// when memory runs out for a large settings file. The C allocations of the toolkit and the
// drivers (malloc) are left alone. Memory from here goes back through the default delete (free).
#include <cstdlib>
#include <new>

namespace {

std::size_t Limit() {
  static const std::size_t limit = [] {
    const char* text = std::getenv("VANTO_NEW_LIMIT");
    return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
  }();
  return limit;
}

// VANTO_NEW_STICKY=1: once one has failed, every later C++ allocation fails too, as when the
// process has no memory left at all (then even the message cannot be made).
bool Sticky() {
  static const bool sticky = std::getenv("VANTO_NEW_STICKY") != nullptr;
  return sticky;
}

bool g_failedOnce = false;

void* Allocate(std::size_t size) {
  if ((Limit() != 0 && size >= Limit()) || (g_failedOnce && Sticky())) {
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

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
