// The arenas of loaded documents and the allocator functions given to libxml2 (DocumentArena.h).
#include "DocumentArena.h"

#include <fcntl.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "PageRelease.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace vanto::xml::libxml2 {

namespace {

// The one switch of the arenas: off, every block comes from malloc and trees are freed node by
// node.
constexpr bool kArenas = true;

// Under AddressSanitizer the arena tells it which of its bytes are live: all that is not a
// block's own bytes is poisoned (what lies ahead of the blocks taken, a header before each block,
// a red zone after it, a block freed or recycled), and a recycled node's block waits in a
// quarantine before it is given again, so that a stale pointer to it still meets poison.
#if defined(__SANITIZE_ADDRESS__)
#define VANTO_ARENA_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTO_ARENA_CHECKED 1
#endif
#endif
#ifdef VANTO_ARENA_CHECKED
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

// Address space only: pages are taken as they are first written. Enough for the tree of a file
// far larger than any settings file; past it, blocks come from malloc.
constexpr std::size_t kReserve = std::size_t{1} << 36;
// Larger blocks come from malloc: few, and freed or grown as libxml2 likes; and a document too
// big for the memory there is fails there, as it would without arenas.
constexpr std::size_t kLargest = std::size_t{1} << 14;
// libxml2 keeps no type that needs more: pointers, doubles. It is also the sanitizer's granule:
// a block that begins on one is poisoned to the byte after its end.
constexpr std::size_t kAlign = 8;
constexpr std::size_t Rounded(std::size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }
constexpr std::size_t kNodeBlock = Rounded(sizeof(xmlNode));
// In checked builds a block is its size (a header, poisoned), its bytes, then a poisoned red
// zone; the next header follows, so that an overflow meets 24 poisoned bytes at least.
constexpr std::size_t kHeader = kChecked ? kAlign : 0;
constexpr std::size_t kRedZone = kChecked ? 2 * kAlign : 0;
// Recycled node blocks kept poisoned before they are given again.
constexpr std::size_t kQuarantine = 256;
// How far ahead of the blocks taken the arena is kept poisoned (poisoning the whole reserve
// would write a shadow of 8 GiB).
constexpr std::size_t kPoisonStep = std::size_t{1} << 20;
// A document expected to take this much or more is placed in large pages, where the kernel has
// them free, and has its pages mapped ahead of the parse: a Cancel then gives its memory back in
// a fraction of the time. Measured on a 20 MB file, the same tree in small pages and in large:
// Cancel -> exit 71 -> 25 ms; the load 512 -> 622 ms on a virtual machine whose host backs a
// large page only when it is first written.
constexpr std::size_t kLargePagesFrom = std::size_t{32} << 20;
// How far ahead of the blocks taken a big document's pages are mapped, and how often the mapping
// thread hears how far the blocks have got.
constexpr std::size_t kMapAhead = std::size_t{8} << 20;
constexpr std::size_t kMapStep = std::size_t{1} << 20;
constexpr std::size_t kMappingStopped = ~std::size_t{0};

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, and nothing is mapped ahead
#endif

// The live arenas, for free and realloc on any thread. A slot is taken while its begin is not
// 0; its end is written only while it is free. Few documents live at once.
constexpr int kSlots = 8;
std::array<std::atomic<std::uintptr_t>, kSlots> g_begin{};
std::array<std::atomic<std::uintptr_t>, kSlots> g_end{};
std::array<std::atomic<DocumentArena*>, kSlots> g_arena{};  // set while its slot is taken
std::mutex g_lock;                          // taking and giving back slots; the large blocks
std::atomic<std::size_t> g_largeBlocks{0};  // in all arenas

thread_local DocumentArena* t_current = nullptr;

// The slot of the live arena whose range holds p, or -1. A slot given back and taken again
// between the two reads of its begin is read again.
int SlotOf(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (int i = 0; i < kSlots; ++i) {
    for (;;) {
      const std::uintptr_t begin = g_begin[i].load(std::memory_order_acquire);
      if (begin == 0 || at < begin) break;
      const std::uintptr_t end = g_end[i].load(std::memory_order_acquire);
      if (g_begin[i].load(std::memory_order_acquire) != begin) continue;
      if (at < end) return i;
      break;
    }
  }
  return -1;
}

void Poison(const void* p, std::size_t size) {
#ifdef VANTO_ARENA_CHECKED
  ASAN_POISON_MEMORY_REGION(p, size);
#else
  (void)p, (void)size;
#endif
}
void Unpoison(const void* p, std::size_t size) {
#ifdef VANTO_ARENA_CHECKED
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#else
  (void)p, (void)size;
#endif
}

// A checked block's header and a quarantined block's link are poisoned; only these read and
// write them.
#ifdef VANTO_ARENA_CHECKED
#define VANTO_UNCHECKED __attribute__((no_sanitize_address))
#else
#define VANTO_UNCHECKED
#endif
VANTO_UNCHECKED std::size_t BlockSize(const void* block) {
  return *reinterpret_cast<const std::size_t*>(static_cast<const std::byte*>(block) - kHeader);
}
VANTO_UNCHECKED void SetBlockSize(void* block, std::size_t size) {
  *reinterpret_cast<std::size_t*>(static_cast<std::byte*>(block) - kHeader) = size;
}
VANTO_UNCHECKED void* Link(void* block) { return *static_cast<void**>(block); }
VANTO_UNCHECKED void SetLink(void* block, void* next) { *static_cast<void**>(block) = next; }

// Only a block of malloc's larger than an arena's blocks may be one of an arena's.
bool MayBeLarge(void* p) {
  return g_largeBlocks.load(std::memory_order_relaxed) != 0 && malloc_usable_size(p) > kLargest;
}

// The size of the kernel's large pages where it makes them for a program that asks (0: none).
std::size_t LargePageSize() {
  static const std::size_t size = [] {
    const auto read = [](const char* path, char(&text)[128]) {
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::string_view();
      const ssize_t n = ::read(fd, text, sizeof text - 1);
      ::close(fd);
      return std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    char text[128];
    const std::string_view enabled = read("/sys/kernel/mm/transparent_hugepage/enabled", text);
    if (enabled.empty() || enabled.find("[never]") != std::string_view::npos) return std::size_t{0};
    const std::string_view pmd = read("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", text);
    std::size_t bytes = 0;
    std::from_chars(pmd.data(), pmd.data() + pmd.size(), bytes);
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 && bytes > static_cast<std::size_t>(page) && (bytes & (bytes - 1)) == 0
               ? bytes
               : std::size_t{0};
  }();
  return size;
}

// True where the machine is a virtual one whose host takes back the guest's free memory (a
// virtio balloon that reports free pages: feature bit 5 of the device). The kernel reports free
// blocks of a large page's size, so after a few seconds of idle the large pages that the next
// program gets must come back from the host first: measured on such a host with
// bench/pages/touch_pages.cpp, 300 MB took 590-700 ms to touch in large pages after 5 s of idle
// (8 ms right after the same touch) and 100-110 ms in small pages either way. A player starts
// the program after idle: there small pages are the quicker.
bool HostTakesBackFreeMemory() {
  static const bool takes = [] {
    std::error_code error;
    const std::filesystem::path drivers = "/sys/bus/virtio/drivers/virtio_balloon";
    for (const auto& device : std::filesystem::directory_iterator(drivers, error)) {
      const int fd = ::open((device.path() / "features").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char bits[8] = {};
      const ssize_t n = ::read(fd, bits, sizeof bits);
      ::close(fd);
      if (n > 5 && bits[5] == '1') return true;  // VIRTIO_BALLOON_F_REPORTING
    }
    return false;
  }();
  return takes;
}

// How many large pages the kernel has free now, from the free blocks of each order in
// /proc/buddyinfo. Asking for more than it has would make faults wait for memory to be compacted.
std::size_t FreeLargePages(std::size_t largePage) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  int order = 0;
  while ((static_cast<std::size_t>(page) << order) < largePage) ++order;
  const int fd = ::open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 4096> text{};
  std::size_t length = 0;
  for (ssize_t n;
       length < text.size() && (n = ::read(fd, text.data() + length, text.size() - length)) > 0;) {
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // "Node 0, zone   Normal  16542  12091 ...": the free blocks of order 0, 1, ... per zone.
  std::size_t pages = 0;
  std::string_view rest(text.data(), length);
  while (!rest.empty()) {
    const std::size_t eol = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(std::min(eol + 1, rest.size()));
    const std::size_t zone = line.find("zone");
    if (zone == std::string_view::npos) continue;
    line.remove_prefix(zone + 4);
    int field = -1;  // the zone's name, then the orders
    while (!line.empty()) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      const std::size_t end = std::min(line.find(' '), line.size());
      std::size_t count = 0;
      if (field >= order &&
          std::from_chars(line.data(), line.data() + end, count).ec == std::errc()) {
        pages += count << (field - order);
      }
      line.remove_prefix(end);
      ++field;
    }
  }
  return pages;
}

}  // namespace

struct ArenaAccess {
  static void* Allocate(DocumentArena& arena, std::size_t size) {
    if (size > kLargest) return AllocateLarge(arena, size);
    const std::size_t rounded = Rounded(size == 0 ? 1 : size);
    if (rounded == kNodeBlock && arena.m_recycled != nullptr &&
        (!kChecked || arena.m_quarantined > kQuarantine)) {
      void* block = arena.m_recycled;
      arena.m_recycled = Link(block);
      if (arena.m_recycled == nullptr) arena.m_recycledLast = nullptr;
      --arena.m_quarantined;
      if (kChecked) {
        SetBlockSize(block, size);
        Unpoison(block, size);
      }
      return block;
    }
    const std::size_t taken = kHeader + rounded + kRedZone;
    if (taken > static_cast<std::size_t>(arena.m_end - arena.m_next)) {
      arena.m_holdsEverything = false;
      return std::malloc(rounded);
    }
    void* block = arena.m_next + kHeader;
    arena.m_next += taken;
    if (kChecked) {
      // What lies ahead stays poisoned a step beyond the blocks taken.
      while (arena.m_poisonedTo < arena.m_next + kPoisonStep && arena.m_poisonedTo < arena.m_end) {
        const std::size_t step = std::min<std::size_t>(
            kPoisonStep, static_cast<std::size_t>(arena.m_end - arena.m_poisonedTo));
        Poison(arena.m_poisonedTo, step);
        arena.m_poisonedTo += step;
      }
      SetBlockSize(block, size);
      Unpoison(block, size);
    }
    if (arena.m_next >= arena.m_publishAt) arena.Publish();
    return block;
  }

  static void* AllocateLarge(DocumentArena& arena, std::size_t size) {
    if (arena.m_refuseLarge) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    try {
      const std::lock_guard lock(g_lock);
      arena.m_large.insert(block);
    } catch (...) {  // memory for the note: no block either, as nothing may cross libxml2
      std::free(block);
      return nullptr;
    }
    g_largeBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
  }

  // The arena among the live ones that holds p as a large block, or none; under g_lock.
  static DocumentArena* LargeOwnerOf(void* p) {
    for (const auto& slot : g_arena) {
      DocumentArena* arena = slot.load(std::memory_order_relaxed);
      if (arena != nullptr && arena->m_large.count(p) != 0) return arena;
    }
    return nullptr;
  }

  static void Forget(DocumentArena& arena, void* p) {
    arena.m_large.erase(p);
    g_largeBlocks.fetch_sub(1, std::memory_order_relaxed);
  }

  // Grows or shrinks a large block of the arena, which keeps it (shrunk to an arena's size: in
  // its range).
  static void* Resize(DocumentArena& arena, void* p, std::size_t size) {
    if (size <= kLargest) {
      void* moved = Allocate(arena, size);
      if (moved == nullptr) return nullptr;
      std::memcpy(moved, p, size);
      Forget(arena, p);
      std::free(p);
      return moved;
    }
    // The same entry names the new block: nothing is allocated for it.
    auto entry = arena.m_large.extract(p);
    void* grown = std::realloc(p, size);
    entry.value() = grown != nullptr ? grown : p;
    arena.m_large.insert(std::move(entry));
    return grown;
  }

  static DocumentArena* Current() { return t_current; }
  static std::byte* End(const DocumentArena& arena) { return arena.m_end; }
};

namespace {

void* Malloc(std::size_t size) {
  if (DocumentArena* arena = ArenaAccess::Current()) return ArenaAccess::Allocate(*arena, size);
  return std::malloc(size == 0 ? 1 : size);
}

void Free(void* p) {
  if (p == nullptr) return;
  if (SlotOf(p) >= 0) {
    // Its bytes stay where they are until the arena goes; in checked builds, poisoned.
    if (kChecked) Poison(p, BlockSize(p));
    return;
  }
  if (MayBeLarge(p)) {
    const std::lock_guard lock(g_lock);
    if (DocumentArena* arena = ArenaAccess::LargeOwnerOf(p)) ArenaAccess::Forget(*arena, p);
  }
  std::free(p);
}

// A block stays with the arena it came from, whichever arena is the thread's now.
void* Realloc(void* p, std::size_t size) {
  if (p == nullptr) return Malloc(size);
  if (const int slot = SlotOf(p); slot >= 0) {
    // The slot stays taken while a block of it lives.
    DocumentArena* arena = g_arena[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
    // A checked block knows its size. Elsewhere a block does not; what follows it up to the
    // arena's end is mapped (pages not written yet read as zeros), so copying that much more is
    // harmless, and a header on each of millions of blocks is not: measured on a 20 MB file's
    // round trip, 215 -> 231 ms and a peak of 296 -> 312 MB.
    const std::size_t old =
        kChecked ? BlockSize(p)
                 : static_cast<std::size_t>(ArenaAccess::End(*arena) - static_cast<std::byte*>(p));
    void* grown = ArenaAccess::Allocate(*arena, size);
    if (grown != nullptr) {
      std::memcpy(grown, p, std::min(size, old));
      if (kChecked) Poison(p, old);
    }
    return grown;
  }
  if (MayBeLarge(p)) {
    const std::lock_guard lock(g_lock);
    if (DocumentArena* arena = ArenaAccess::LargeOwnerOf(p)) {
      return ArenaAccess::Resize(*arena, p, size);
    }
  }
  return std::realloc(p, size);
}

char* Strdup(const char* s) {
  const std::size_t size = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(Malloc(size));
  if (copy != nullptr) std::memcpy(copy, s, size);
  return copy;
}

}  // namespace

bool DocumentArena::InThisBuild() { return kArenas; }

std::unique_ptr<DocumentArena> DocumentArena::Make(std::size_t expectedBytes) {
  if (!kArenas) return nullptr;
  const std::size_t largePage =
      expectedBytes >= kLargePagesFrom && !HostTakesBackFreeMemory() ? LargePageSize() : 0;
  // Large pages need a range that begins on one.
  const std::size_t mappingSize = kReserve + largePage;
  void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  std::byte* first = static_cast<std::byte*>(mapping);
  if (largePage != 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(first);
    first += ((at + largePage - 1) & ~(largePage - 1)) - at;
    const std::size_t expected = (expectedBytes + largePage - 1) & ~(largePage - 1);
    if (FreeLargePages(largePage) * largePage >= expected) {
      ::madvise(first, expected, MADV_HUGEPAGE);
    }
  } else if (expectedBytes >= kLargePagesFrom) {
    // Not even where the kernel makes large pages unasked.
    ::madvise(first, kReserve, MADV_NOHUGEPAGE);
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const std::lock_guard lock(g_lock);
  for (int i = 0; i < kSlots; ++i) {
    if (g_begin[i].load(std::memory_order_relaxed) != 0) continue;
    auto arena = std::make_unique<DocumentArena>(Range(mapping, mappingSize, first, kReserve, i));
    if (expectedBytes >= kLargePagesFrom) arena->m_expected = std::min(expectedBytes, kReserve);
    g_arena[static_cast<std::size_t>(i)].store(arena.get(), std::memory_order_release);
    g_end[i].store(begin + kReserve, std::memory_order_release);
    g_begin[i].store(begin, std::memory_order_release);
    return arena;
  }
  ::munmap(mapping, mappingSize);
  return nullptr;
}

DocumentArena::DocumentArena(Range range)
    : m_mapping(range.mapping),
      m_mappingSize(range.mappingSize),
      m_begin(range.begin),
      m_next(range.begin),
      m_end(range.begin + range.size),
      m_publishAt(m_end),
      m_poisonedTo(range.begin),
      m_slot(range.slot) {}

DocumentArena::~DocumentArena() {
  {
    const std::lock_guard lock(g_lock);
    for (void* block : m_large) std::free(block);
    g_largeBlocks.fetch_sub(m_large.size(), std::memory_order_relaxed);
    m_large.clear();
    g_arena[static_cast<std::size_t>(m_slot)].store(nullptr, std::memory_order_release);
    g_begin[m_slot].store(0, std::memory_order_release);
  }
  // The sanitizer's shadow outlives the mapping: a range mapped later at the same address must
  // not find it poisoned.
  Unpoison(m_begin, static_cast<std::size_t>(m_poisonedTo - m_begin));
  if (m_expected != 0) {
    // A big tree's pages, as far as the parse wrote them or the mapping ahead reached.
    const auto written = static_cast<std::size_t>(m_next - m_begin);
    ReleasePages(m_begin, std::min(std::max(written, m_expected),
                                   static_cast<std::size_t>(m_end - m_begin)));
  }
  ::munmap(m_mapping, m_mappingSize);
}

bool DocumentArena::Holds(const void* p) const {
  if (SlotOf(p) == m_slot) return true;
  const std::lock_guard lock(g_lock);
  return m_large.count(const_cast<void*>(p)) != 0;
}

// Used again last in, first out: the block is still in the cache. In checked builds first in,
// first out, after kQuarantine others, poisoned all the while (Free poisoned it).
void DocumentArena::Recycle(void* node) {
  if (SlotOf(node) != m_slot) return;
  if (kChecked) {
    Poison(node, kNodeBlock);
    SetLink(node, nullptr);
    if (m_recycledLast != nullptr) {
      SetLink(m_recycledLast, node);
    } else {
      m_recycled = node;
    }
    m_recycledLast = node;
  } else {
    SetLink(node, m_recycled);
    m_recycled = node;
  }
  ++m_quarantined;
}

void DocumentArena::Publish() {
  m_publishAt = m_next + kMapStep;
  m_taken.store(static_cast<std::size_t>(m_next - m_begin), std::memory_order_release);
  m_taken.notify_one();
}

void DocumentArena::MapAhead() {
  std::size_t mapped = 0;
  for (;;) {
    const std::size_t taken = m_taken.load(std::memory_order_acquire);
    if (taken == kMappingStopped) return;
    // In whole steps: madvise takes whole pages.
    const std::size_t wanted =
        (std::min(taken + kMapAhead, m_expected) + kMapStep - 1) & ~(kMapStep - 1);
    if (mapped < wanted) {
      // Pages already written are left as they are. Refused (an older kernel, no memory for
      // them): the parse takes them as it writes, as without this thread.
      if (::madvise(m_begin + mapped, wanted - mapped, MADV_POPULATE_WRITE) != 0) return;
      mapped = wanted;
      continue;
    }
    m_taken.wait(taken, std::memory_order_acquire);
  }
}

DocumentArena::Prefault::Prefault(DocumentArena* arena) {
  if (arena == nullptr || arena->m_expected == 0) return;
  arena->m_taken.store(static_cast<std::size_t>(arena->m_next - arena->m_begin));
  arena->m_publishAt = arena->m_next + kMapStep;
  try {
    m_thread = std::thread([arena] { arena->MapAhead(); });
    m_arena = arena;
  } catch (...) {  // no thread: the parse maps its pages itself
    arena->m_publishAt = arena->m_end;
  }
}

DocumentArena::Prefault::~Prefault() {
  if (m_arena == nullptr) return;
  m_arena->m_publishAt = m_arena->m_end;
  m_arena->m_taken.store(kMappingStopped, std::memory_order_release);
  m_arena->m_taken.notify_all();
  m_thread.join();
}

DocumentArena::Scope::Scope(DocumentArena* arena) : m_previous(t_current) { t_current = arena; }
DocumentArena::Scope::~Scope() { t_current = m_previous; }

void InstallArenaAllocator() {
  if (!kArenas) return;
  static std::once_flag once;
  std::call_once(once, [] { xmlGcMemSetup(Free, Malloc, Malloc, Realloc, Strdup); });
}

}  // namespace vanto::xml::libxml2
