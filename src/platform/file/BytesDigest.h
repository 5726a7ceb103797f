// Digests of a file's bytes, platform-free, shared by the file and DOM layers of both builds:
//  - Fnv1a64, the plain 64-bit FNV-1a, for short keys (names derived from a path);
//  - BytesDigest, for telling whether a file still holds the bytes that were read from it (the
//    settings file at load and again at OK). Four lanes mixed side by side, so that it keeps up
//    with a parse of a big file; not proof against anyone who wants a match, only against a
//    change made meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vanto::file {

class Fnv1a64 {
 public:
  void Add(unsigned char byte) { m_value = (m_value ^ byte) * 0x100000001B3u; }
  std::uint64_t Value() const { return m_value; }

 private:
  std::uint64_t m_value = 0xCBF29CE484222325u;
};

// What a read of a file saw: its length and the digest of its bytes.
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

class BytesDigest {
 public:
  void Add(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    m_size += size;
    if (m_pendingSize != 0) {
      const std::size_t taken = size < kBlock - m_pendingSize ? size : kBlock - m_pendingSize;
      std::memcpy(m_pending.data() + m_pendingSize, p, taken);
      m_pendingSize += taken;
      p += taken;
      size -= taken;
      if (m_pendingSize < kBlock) return;
      Mix(m_pending.data());
      m_pendingSize = 0;
    }
    for (; size >= kBlock; p += kBlock, size -= kBlock) Mix(p);
    if (size != 0) std::memcpy(m_pending.data(), p, size);
    m_pendingSize = size;
  }

  // Of all the bytes added, however they were split between the calls.
  std::uint64_t Value() const {
    BytesDigest last = *this;
    std::array<unsigned char, kBlock> tail{};
    std::memcpy(tail.data(), m_pending.data(), m_pendingSize);
    last.Mix(tail.data());
    std::uint64_t value = m_size;
    for (const std::uint64_t lane : last.m_lanes)
      value = ((value ^ lane) * 0x100000001B3u) ^ (value >> 31);
    return value;
  }

  Fingerprint Result() const { return {m_size, Value()}; }

 private:
  static constexpr std::size_t kBlock = 32;  // four lanes of eight bytes

  void Mix(const unsigned char* block) {
    for (std::size_t lane = 0; lane < m_lanes.size(); ++lane) {
      std::uint64_t word = 0;
      std::memcpy(&word, block + 8 * lane, 8);
      std::uint64_t& h = m_lanes[lane];
      h = (h ^ word) * 0x100000001B3u;
      h ^= h >> 29;
    }
  }

  std::array<std::uint64_t, 4> m_lanes{0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu,
                                       0x165667B19E3779F9u, 0x27D4EB2F165667C5u};
  std::array<unsigned char, kBlock> m_pending{};
  std::size_t m_pendingSize = 0;
  std::uint64_t m_size = 0;
};

}  // namespace vanto::file
