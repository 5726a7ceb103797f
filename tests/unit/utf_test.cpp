// UTF-8 to UTF-16: well-formed text as it is, and one U+FFFD for each maximal ill-formed
// subsequence (the longest start of a well-formed sequence, or else a single byte).
#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace vanto::text {
namespace {

struct Row {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8ToUtf16, GivesOneReplacementPerMaximalIllFormedSubsequence) {
  const Row rows[] = {
      {"ascii and kana", "a\xE3\x81\x82z", u"a\u3042z"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"lone continuation", "\x80", u"\uFFFD"},
      {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no lead byte past F4", "\xF5\x80", u"\uFFFD\uFFFD"},
      {"cut three-byte sequence", "\xE3\x81z", u"\uFFFDz"},
      {"cut at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
      {"lead byte then a lead byte", "\xE3\xE3\x81\x82", u"\uFFFD\u3042"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
  }
}

}  // namespace
}  // namespace vanto::text
