/*
 * Converts between UTF-16 text and 32-bit integers or booleans by hand-written digit arithmetic.
 * Both parsers go through ParseNumber, which trims blanks, takes one sign and saturates the
 * magnitude; ParseInt32 then applies the signed range, while ParseBool asks just whether the
 * magnitude is zero. Text that does not parse comes back as an empty optional.
 */
#include "settings/TextConversions.h"

namespace vanto::settings {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Sign and digits; the magnitude saturates at just past the 32-bit range so that any length of
// digits is read without overflow.
struct Number {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

std::optional<Number> ParseNumber(std::u16string_view text) {
  text = TrimBlanks(text);
  Number n;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    n.negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kCap = 0x100000000ull;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n.magnitude = n.magnitude * 10 + static_cast<std::uint64_t>(c - u'0');
    // Held here, 12345678901 becomes 4294967296 and stays there for further digits; the cap times
    // ten plus nine still fits in 64 bits.
    if (n.magnitude > kCap) n.magnitude = kCap;
  }
  return n;
}

// word must already be in lower case, since the folding is done on text alone.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::u16string_view text) {
  const auto n = ParseNumber(text);
  if (!n) return std::nullopt;
  if (n->negative) {
    // The negative side reaches one further: "-2147483648" passes with magnitude 0x80000000, which
    // is negated in 64 bits because it has no positive 32-bit form.
    if (n->magnitude > 0x80000000ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(n->magnitude));
  }
  if (n->magnitude > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(n->magnitude);
}

std::optional<bool> ParseBool(std::u16string_view text) {
  if (EqualsIgnoringAsciiCase(text, u"true")) return true;
  if (EqualsIgnoringAsciiCase(text, u"false")) return false;
  const auto n = ParseNumber(text);
  if (!n) return std::nullopt;
  return n->magnitude != 0;
}

std::u16string FormatInt32(std::int32_t value) {
  // Widened first, as negating the smallest 32-bit value would overflow.
  const auto wide = static_cast<std::int64_t>(value);
  std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
  std::u16string digits;
  // Runs at least once, so that zero gives "0" and not empty text.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), u'-');
  return digits;
}

std::u16string FormatBool(bool value) { return value ? u"-1" : u"0"; }

}  // namespace vanto::settings
