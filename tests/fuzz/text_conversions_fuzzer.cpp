// Fuzz target: the settings' text conversions against a reference of the accepted forms, written
// apart from the code under test (narrow ASCII, a scan by position, std::from_chars on the
// digits). Every text that converts must convert to the reference's value, every text that does
// not must be refused, and every printed value must read back as itself.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "settings/TextConversions.h"

namespace {

[[noreturn]] void Broken(const char* promise, std::u16string_view text) {
  std::fprintf(stderr, "BROKEN PROMISE: %s; text (UTF-16 units):", promise);
  for (char16_t c : text) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// White space around a number: the C locale's blanks (space, tab, line feed, vertical tab, form
// feed, carriage return).
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number's parts as the reference reads them: sign and digits, or nothing.
struct RefNumber {
  bool negative = false;
  std::string digits;  // one or more, leading zeros removed (but one zero kept)
};

std::optional<RefNumber> RefScan(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;  // no digit or blank lies beyond ASCII
    narrow += static_cast<char>(c);
  }
  std::size_t begin = 0;
  std::size_t end = narrow.size();
  while (begin < end && IsSpace(narrow[begin])) ++begin;
  while (end > begin && IsSpace(narrow[end - 1])) --end;
  RefNumber n;
  if (begin < end && (narrow[begin] == '+' || narrow[begin] == '-')) {
    n.negative = narrow[begin] == '-';
    ++begin;
  }
  if (begin == end) return std::nullopt;
  for (std::size_t i = begin; i < end; ++i) {
    if (narrow[i] < '0' || narrow[i] > '9') return std::nullopt;
  }
  while (begin + 1 < end && narrow[begin] == '0') ++begin;
  n.digits = narrow.substr(begin, end - begin);
  return n;
}

std::optional<std::int32_t> RefInt(std::u16string_view text) {
  const auto n = RefScan(text);
  if (!n || n->digits.size() > 10) return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(n->digits.data(), n->digits.data() + n->digits.size(), magnitude);
  if (error != std::errc() || end != n->digits.data() + n->digits.size()) std::abort();
  const std::int64_t value = n->negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// "True" and "False" in any mix of ASCII letter case, exactly; otherwise a number of any size,
// zero being false.
std::optional<bool> RefBool(std::u16string_view text) {
  const auto is = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char16_t c = text[i];
      if (c != static_cast<char16_t>(word[i]) && c != static_cast<char16_t>(word[i] - 'a' + 'A')) {
        return false;
      }
    }
    return true;
  };
  if (is("true")) return true;
  if (is("false")) return false;
  const auto n = RefScan(text);
  if (!n) return std::nullopt;
  return n->digits != "0";
}

// The one printed form of an integer: "0", or an optional "-" and digits without a leading zero.
bool IsPlainDecimal(std::u16string_view text) {
  if (text == u"0") return true;
  if (!text.empty() && text.front() == u'-') text.remove_prefix(1);
  if (text.empty() || text.front() == u'0') return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

void CheckPrinted(std::int32_t value) {
  const std::u16string printed = vanto::settings::FormatInt32(value);
  if (!IsPlainDecimal(printed)) Broken("an integer printed in another form", printed);
  if (RefInt(printed) != value) Broken("a printed integer reads as another value", printed);
  if (vanto::settings::ParseInt32(printed) != value)
    Broken("a printed integer did not read back", printed);
  for (bool b : {false, true}) {
    const std::u16string word = vanto::settings::FormatBool(b);
    if (word != (b ? u"-1" : u"0")) Broken("a boolean printed in another form", word);
    if (vanto::settings::ParseBool(word) != b) Broken("a printed boolean did not read back", word);
  }
}

// Bytes below 0x80 stand for themselves, so that digits, signs, blanks and letters are common;
// a byte from 0x80 up joins the next byte into any other UTF-16 unit.
std::u16string TextFrom(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80 || i + 1 == size) {
      text += static_cast<char16_t>(data[i]);
    } else {
      text += static_cast<char16_t>(((data[i] & 0x7F) << 9) | (data[i + 1] << 1) | (data[i] & 1));
      ++i;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = TextFrom(data, size);

  const auto integer = vanto::settings::ParseInt32(text);
  if (integer != RefInt(text)) Broken("the integer conversion disagrees with the reference", text);
  if (integer) CheckPrinted(*integer);

  const auto boolean = vanto::settings::ParseBool(text);
  if (boolean != RefBool(text)) Broken("the boolean conversion disagrees with the reference", text);
  if (boolean) {
    const std::u16string printed = vanto::settings::FormatBool(*boolean);
    if (vanto::settings::ParseBool(printed) != *boolean)
      Broken("a boolean did not read back", text);
  }

  // Any 32-bit value prints in the one form and reads back.
  if (size >= 4) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | data[i];
    CheckPrinted(static_cast<std::int32_t>(bits));
  }
  return 0;
}
