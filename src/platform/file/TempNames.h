// The names that the save gives its files beside and outside the game folder, for both file
// backends (narrow names on POSIX, wide ones on Windows): the temporary file of a target,
// "<target>.tmp-" and six letters or digits, by which the next save finds what a killed one left,
// and the recovery copy's name, made from the target's full path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "platform/file/BytesDigest.h"

namespace vanto::file {

inline constexpr std::size_t kTempRandomLength = 6;

template <typename Char>
constexpr std::basic_string_view<Char> TempInfix() {
  if constexpr (sizeof(Char) == 1) {
    return ".tmp-";
  } else {
    return L".tmp-";
  }
}

template <typename Char>
constexpr bool IsTempLetter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z')) ||
         (c >= Char('0') && c <= Char('9'));
}

// Whether name is one of base's temporary names. same(a, b) compares two names as the file
// system does (exactly on POSIX, without case on Windows).
template <typename Char, typename Same>
bool IsTempNameOf(std::basic_string_view<Char> name, std::basic_string_view<Char> base, Same same) {
  const auto infix = TempInfix<Char>();
  if (name.size() != base.size() + infix.size() + kTempRandomLength) return false;
  std::basic_string<Char> expected(base);
  expected += infix;
  if (!same(name.substr(0, expected.size()), std::basic_string_view<Char>(expected))) return false;
  for (const Char c : name.substr(expected.size())) {
    if (!IsTempLetter(c)) return false;
  }
  return true;
}

// A fresh temporary name for base.
template <typename Char>
std::basic_string<Char> RandomTempName(std::basic_string_view<Char> base) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::basic_string<Char> name(base);
  name += TempInfix<Char>();
  for (std::size_t i = 0; i < kTempRandomLength; ++i)
    name += static_cast<Char>(kLetters[pick(engine)]);
  return name;
}

// The recovery copy's file name for a target: its name, then a digest (64-bit FNV-1a, in hex) of
// the code units of its full path, so that two game folders never share a copy.
template <typename Char>
std::basic_string<Char> RecoveryName(std::basic_string_view<Char> fullPath,
                                     std::basic_string_view<Char> fileName) {
  Fnv1a64 fnv;
  for (const Char c : fullPath) {
    auto unit = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Char>>(c));
    for (std::size_t i = 0; i < sizeof(Char); ++i) fnv.Add((unit >> (8 * i)) & 0xFF);
  }
  const std::uint64_t digest = fnv.Value();
  std::basic_string<Char> name(fileName);
  name += Char('.');
  for (int shift = 60; shift >= 0; shift -= 4) {
    name += static_cast<Char>("0123456789abcdef"[(digest >> shift) & 0xF]);
  }
  name += Char('.');
  for (const char c : std::string_view("recovery")) name += static_cast<Char>(c);
  return name;
}

}  // namespace vanto::file
