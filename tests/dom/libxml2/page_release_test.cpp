// A big tree's pages given back on several threads: every page of the range is dropped, whatever
// its size against the pieces, and nothing beside it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/xml/libxml2/PageRelease.h"

namespace vanto::xml::libxml2 {
namespace {

class Mapping {
 public:
  explicit Mapping(std::size_t size)
      : m_size(size),
        m_at(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Mapping() {
    if (m_at != MAP_FAILED) ::munmap(m_at, m_size);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  std::byte* Bytes() const { return m_at == MAP_FAILED ? nullptr : static_cast<std::byte*>(m_at); }

 private:
  std::size_t m_size;
  void* m_at;
};

TEST(PageRelease, DropsEveryPageOfTheRangeAndNoneBesideIt) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Small (one thread), split evenly, and split with a last piece shorter than the others.
  for (const std::size_t size : {3 * page, 64 * kMiB, 70 * kMiB + 5 * page}) {
    SCOPED_TRACE(size);
    const Mapping mapping(size + 2 * page);
    ASSERT_NE(mapping.Bytes(), nullptr);
    std::memset(mapping.Bytes(), 0x5a, size + 2 * page);
    std::byte* range = mapping.Bytes() + page;
    ReleasePages(range, size);
    // A dropped private page reads back as zeros.
    for (std::size_t at = 0; at < size; at += page) {
      ASSERT_EQ(range[at], std::byte{0}) << "page at " << at << " kept";
      ASSERT_EQ(range[at + page - 1], std::byte{0}) << "page at " << at << " kept";
    }
    EXPECT_EQ(mapping.Bytes()[page - 1], std::byte{0x5a}) << "the page before was dropped";
    EXPECT_EQ(range[size], std::byte{0x5a}) << "the page after was dropped";
  }
}

}  // namespace
}  // namespace vanto::xml::libxml2
