// The program's own allocations failing in turn: every form of operator new is replaced in this
// binary by one that counts, and throws std::bad_alloc (or gives null, for the nothrow forms) at
// the k-th allocation while the countdown is armed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "AllocRun.h"

namespace {

// Initialised from constants, so an allocation made while other globals are still being set up
// finds it disarmed and goes through.
vanto::test::FailureCountdown g_allocations;

void* Allocate(std::size_t size, std::size_t alignment) {
  // Asked once per request and before the size is touched, so that each form of operator new
  // counts as one failure point.
  if (g_allocations.ShouldFail()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failed allocation.
  if (size == 0) size = 1;
  // The forms without an alignment pass 0 and so end here.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at alignment 64 give 163 / 64 * 64
  // = 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
// The nothrow forms skip AllocateOrThrow: an exception leaving a noexcept function would end the
// process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}

// Memory from malloc and from aligned_alloc both goes back through free, so the deletes can ignore
// size and alignment. They are replaced together with the news above to keep each pair matched.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace vanto::test {
namespace {

TEST(AllocationFailure, EveryOwnAllocationOfASettingsRunFailingEndsInSuccessOrOutOfMemory) {
  // The number bounds the runs; the loop normally ends earlier, at the first run into which no
  // failure was injected.
  RunAllocationLoops(g_allocations, 100000, "operator new loop");
}

}  // namespace
}  // namespace vanto::test
