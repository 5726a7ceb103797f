// The arenas of loaded documents and the allocator functions given to libxml2 (DocumentArena.h).
#include "DocumentArena.h"

#include <libxml/xmlmemory.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vanto::xml::libxml2 {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kArenas = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kArenas = false;
#else
constexpr bool kArenas = true;
#endif
#else
constexpr bool kArenas = true;
#endif

// Address space only: pages are taken as they are first written. Enough for the tree of a file
// far larger than any settings file; past it, blocks come from malloc.
constexpr std::size_t kReserve = std::size_t{1} << 36;
// Larger blocks come from malloc: few, and freed or grown as libxml2 likes; and a document too
// big for the memory there is fails there, as it would without arenas.
constexpr std::size_t kLargest = std::size_t{1} << 14;
constexpr std::size_t kAlign = 16;  // as malloc's

// The ranges of the live arenas, for free and realloc on any thread. A slot is taken while its
// begin is not 0; its end is written only while it is free. Few documents live at once.
constexpr int kSlots = 8;
std::array<std::atomic<std::uintptr_t>, kSlots> g_begin{};
std::array<std::atomic<std::uintptr_t>, kSlots> g_end{};
std::mutex g_slots;  // taking and giving back slots

thread_local DocumentArena* t_current = nullptr;

// The end of the live arena holding p, or 0. A slot given back and taken again between the
// two reads of its begin is read again.
std::uintptr_t ArenaEndOf(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (int i = 0; i < kSlots; ++i) {
    for (;;) {
      const std::uintptr_t begin = g_begin[i].load(std::memory_order_acquire);
      if (begin == 0 || at < begin) break;
      const std::uintptr_t end = g_end[i].load(std::memory_order_acquire);
      if (g_begin[i].load(std::memory_order_acquire) != begin) continue;
      if (at < end) return end;
      break;
    }
  }
  return 0;
}

}  // namespace

struct ArenaAccess {
  static void* Allocate(DocumentArena& arena, std::size_t size) {
    const std::size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    if (rounded == 0 || rounded > static_cast<std::size_t>(arena.m_end - arena.m_next)) {
      return nullptr;
    }
    void* block = arena.m_next;
    arena.m_next += rounded;
    return block;
  }
};

namespace {

void* Malloc(std::size_t size) {
  if (t_current != nullptr && size <= kLargest) {
    if (void* block = ArenaAccess::Allocate(*t_current, size == 0 ? 1 : size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void Free(void* p) {
  if (p != nullptr && ArenaEndOf(p) == 0) std::free(p);
}

void* Realloc(void* p, std::size_t size) {
  const std::uintptr_t end = p != nullptr ? ArenaEndOf(p) : 0;
  if (end == 0) return p == nullptr ? Malloc(size) : std::realloc(p, size);
  // A block of an arena does not know its size; what follows it up to the arena's end is
  // mapped (pages not written yet read as zeros), so copying that much more is harmless.
  void* grown = Malloc(size);
  if (grown != nullptr) {
    std::memcpy(grown, p,
                std::min<std::uintptr_t>(size, end - reinterpret_cast<std::uintptr_t>(p)));
  }
  return grown;
}

char* Strdup(const char* s) {
  const std::size_t size = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(Malloc(size));
  if (copy != nullptr) std::memcpy(copy, s, size);
  return copy;
}

}  // namespace

std::unique_ptr<DocumentArena> DocumentArena::Make() {
  if (!kArenas) return nullptr;
  void* range = ::mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(range);
  const std::lock_guard lock(g_slots);
  for (int i = 0; i < kSlots; ++i) {
    if (g_begin[i].load(std::memory_order_relaxed) != 0) continue;
    g_end[i].store(begin + kReserve, std::memory_order_release);
    g_begin[i].store(begin, std::memory_order_release);
    return std::make_unique<DocumentArena>(Range(static_cast<std::byte*>(range), kReserve, i));
  }
  ::munmap(range, kReserve);
  return nullptr;
}

DocumentArena::DocumentArena(Range range)
    : m_begin(range.begin),
      m_next(range.begin),
      m_end(range.begin + range.size),
      m_slot(range.slot) {}

DocumentArena::~DocumentArena() {
  {
    const std::lock_guard lock(g_slots);
    g_begin[m_slot].store(0, std::memory_order_release);
  }
  ::munmap(m_begin, static_cast<std::size_t>(m_end - m_begin));
}

DocumentArena::Scope::Scope(DocumentArena* arena) : m_previous(t_current) { t_current = arena; }
DocumentArena::Scope::~Scope() { t_current = m_previous; }

void InstallArenaAllocator() {
  if (!kArenas) return;
  static std::once_flag once;
  std::call_once(once, [] { xmlGcMemSetup(Free, Malloc, Malloc, Realloc, Strdup); });
}

}  // namespace vanto::xml::libxml2
