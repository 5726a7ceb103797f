// Narrow text on Windows is the ANSI code page, 932 under the harness: the conversions give the
// code page's bytes, and back, for everything that it holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/text/NarrowText.h"

namespace vanto::test {
namespace {

class AnsiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "the harness runs Wine with a Japanese locale";
  }
};

TEST_F(AnsiTextTest, TextsConvertToCodePage932BytesAndBack) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"Radeon HD 5770", "Radeon HD 5770"},
      {u"日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
      {u"～①ｱ\\", "\x81\x60\x87\x40\xB1\x5C"},  // full-width tilde, NEC row, half-width kana
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Utf16ToNarrow(c.text), c.bytes);
    EXPECT_EQ(text::NarrowToUtf16(c.bytes), c.text);
  }
}

TEST_F(AnsiTextTest, CharacterThatTheCodePageLacksBecomesItsDefaultCharacter) {
  EXPECT_EQ(text::Utf16ToNarrow(u"x\u0E01y"), "x?y");  // a Thai letter
}

TEST_F(AnsiTextTest, DescriptionOfTheFullFieldReadsBackEqual) {
  // 255 double-byte characters and one more byte: 511 bytes, the longest description.
  std::string description;
  for (int i = 0; i < 255; ++i) description += "\x83\x41";  // ア
  description += "!";
  ASSERT_EQ(description.size(), 511u);
  const std::u16string stored = text::NarrowToUtf16(description);
  EXPECT_EQ(stored.size(), 256u);
  EXPECT_EQ(text::Utf16ToNarrow(stored), description);
}

}  // namespace
}  // namespace vanto::test
