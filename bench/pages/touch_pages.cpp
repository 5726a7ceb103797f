// What first touching fresh memory costs on this machine, by the kind of page, right after the
// same memory was freed and after the machine has been idle: the document arena's way (a range
// reserved with MAP_NORESERVE and given MADV_HUGEPAGE, as DocumentArena.cpp maps a big
// document) beside small pages (MADV_NOHUGEPAGE) and malloc. No program code: it tells the
// host's share of a slow load from the program's.
//   vanto_touch_pages [MEGABYTES] [IDLE_SECONDS] [ROUNDS]
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

enum class Pages { Large, Small, Malloc };

const char* Name(Pages pages) {
  return pages == Pages::Large   ? "large pages (MADV_HUGEPAGE)"
         : pages == Pages::Small ? "small pages (MADV_NOHUGEPAGE)"
                                 : "malloc";
}

// Milliseconds to write one byte of every 4 KiB of size fresh bytes, then give them back.
double Touch(Pages pages, std::size_t size) {
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  char* block = nullptr;
  void* mapping = nullptr;
  if (pages == Pages::Malloc) {
    block = static_cast<char*>(std::malloc(size));
  } else {
    mapping = ::mmap(nullptr, size + kLarge, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return -1;
    const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kLarge - 1) & ~(kLarge - 1);
    block = reinterpret_cast<char*>(start);
    ::madvise(block, size, pages == Pages::Large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  }
  if (block == nullptr) return -1;
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < size; i += 4096) block[i] = 1;
  const auto ended = std::chrono::steady_clock::now();
  if (pages == Pages::Malloc) {
    std::free(block);
  } else {
    ::munmap(mapping, size + kLarge);
  }
  return std::chrono::duration<double, std::milli>(ended - began).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  const int idle = argc > 2 ? std::atoi(argv[2]) : 5;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::size_t size = megabytes << 20;
  std::printf(
      "%zu MB touched, %d rounds; \"again\" right after the same touch, \"idle\" after "
      "%d s of idle\n",
      megabytes, rounds, idle);
  for (const Pages pages : {Pages::Large, Pages::Small, Pages::Malloc}) {
    for (int round = 0; round < rounds; ++round) {
      std::this_thread::sleep_for(std::chrono::seconds(idle));
      const double cold = Touch(pages, size);
      const double again = Touch(pages, size);
      std::printf("%-30s round %d: idle %7.1f ms, again %7.1f ms\n", Name(pages), round + 1, cold,
                  again);
      std::fflush(stdout);
    }
  }
}
