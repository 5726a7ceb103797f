// The texts of the messages that end a run on a raised error: the reason is the component's own
// text, or the program's own words for the status with the code after it; never a bare code.
#include "app/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/Utf.h"

namespace vanto {
namespace {

constexpr char16_t kReadWrite[] = u"設定ファイル VantoConfig.xml を読み書きできません。\n";
constexpr char16_t kSave[] =
    u"設定ファイル VantoConfig.xml を保存できませんでした。ファイルは変更していません。\n";

TEST(Messages, ReasonIsTheComponentsTextOrTheProgramsOwnWordsWithTheCode) {
  struct Case {
    Status status;
    std::u16string description;
    ErrorKind kind;
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {kOutOfMemory, u"", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"メモリが足りません。(0x8007000E)"},
      // Memory running out is one ending, also where it stopped the save.
      {kOutOfMemory, u"", ErrorKind::SaveRefused,
       std::u16string(kReadWrite) + u"メモリが足りません。(0x8007000E)"},
      {kPointer, u"", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"必要なオブジェクトがありません。(0x80004003)"},
      {kFail, u"", ErrorKind::SaveRefused,
       std::u16string(kSave) + u"原因を特定できないエラーが発生しました。(0x80004005)"},
      {kWrittenFileUnreadable, u"", ErrorKind::SaveRefused,
       std::u16string(kSave) + u"書き込んだファイルを読み直せませんでした。(0xA0040001)"},
      // Wine's MSXML gives "error" as the reason of every parse error: that says nothing.
      {kFail, u"error", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"原因を特定できないエラーが発生しました。(0x80004005)"},
      {kFail, u" Error.\r\n", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"原因を特定できないエラーが発生しました。(0x80004005)"},
      {static_cast<Status>(0x80070070u), u"", ErrorKind::SaveRefused,
       std::u16string(kSave) + u"エラーが発生しました。(0x80070070)"},
      // The component's own text stands as it is.
      {static_cast<Status>(0x80070070u), u"No space left on device", ErrorKind::SaveRefused,
       std::u16string(kSave) + u"No space left on device"},
      {kFail, u"Opening and ending tag mismatch: a line 1 and b", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"Opening and ending tag mismatch: a line 1 and b"},
      {kOutOfMemory, u"Out of memory.", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"メモリが足りません。(0x8007000E)"},
      {kFail, u"errors in line 3", ErrorKind::Dom,
       std::u16string(kReadWrite) + u"errors in line 3"},
      // A wrong root names no reason: the line says it all.
      {kFail, u"Only one top level element is allowed in an XML document.", ErrorKind::WrongRoot,
       u"設定ファイル VantoConfig.xml のルート要素が Property "
       u"ではありません。ファイルは変更していません。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorMessageText(CStatusError(c.status, c.description, c.kind)), c.message)
        << text::Utf16ToUtf8(c.description);
  }
}

}  // namespace
}  // namespace vanto
