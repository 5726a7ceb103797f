#include "app/Messages.h"

#include <cstdint>
#include <string_view>

namespace vanto {

namespace {

constexpr char16_t kCannotReadWrite[] = u"設定ファイル VantoConfig.xml を読み書きできません。";
constexpr char16_t kWrongRoot[] =
    u"設定ファイル VantoConfig.xml のルート要素が Property "
    u"ではありません。ファイルは変更していません。";
constexpr char16_t kCannotSave[] =
    u"設定ファイル VantoConfig.xml を保存できませんでした。ファイルは変更していません。";
constexpr char16_t kCannotRestore[] =
    u"設定ファイル VantoConfig.xml を保存できず、元に戻すこともできませんでした。元の内容は ";
constexpr char16_t kCannotRestoreEnd[] = u" に残しました。";
constexpr char16_t kNotRegular[] =
    u"設定ファイル VantoConfig.xml は通常のファイルではありません（FIFO、デバイス、ソケット、"
    u"フォルダなど）。読み書きせず、何も変更していません。";
constexpr char16_t kChangedUnreadableText[] =
    u"設定ファイル VantoConfig.xml はダイアログを開いている間に他のプログラムによって変更され、"
    u"読み込めない状態でした。ファイルは変更していません。";
constexpr char16_t kWindowsFolder[] =
    u"VantoConfig はゲームのフォルダで起動してください。現在のフォルダは Windows のフォルダです"
    u"（Wine では、フォルダのパスが長すぎるときにもこうなります）。";

// The program's own words for the statuses that reach the user without a text of their own.
std::u16string_view OwnText(Status status) {
  switch (status) {
    case kOutOfMemory:
      return u"メモリが足りません。";
    case kPointer:
      return u"必要なオブジェクトがありません。";
    case kFail:
      return u"原因を特定できないエラーが発生しました。";
    case kWrittenFileUnreadable:
      return u"書き込んだファイルを読み直せませんでした。";
    case kAccessDenied:
      return u"アクセスが拒否されました。";
    case kInvalidArg:
      return u"引数が正しくありません。";
    default:
      return u"エラーが発生しました。";
  }
}

// A description that tells nothing: empty, white space alone, or a bare "error" (Wine's MSXML
// gives that as the reason of every parse error).
bool SaysNothing(std::u16string_view text) {
  const auto first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string_view::npos) return true;
  const auto last = text.find_last_not_of(u" \t\r\n.");
  text = text.substr(first, last == std::u16string_view::npos ? 0 : last - first + 1);
  if (text.size() != 5) return false;
  constexpr std::u16string_view kError = u"error";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? text[i] - u'A' + u'a' : text[i];
    if (c != kError[i]) return false;
  }
  return true;
}

std::u16string CodeText(Status status) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string code = u"(0x";
  const auto value = static_cast<std::uint32_t>(status);
  for (int shift = 28; shift >= 0; shift -= 4) code.push_back(kHex[(value >> shift) & 0xF]);
  code.push_back(u')');
  return code;
}

}  // namespace

std::u16string ReasonText(const CStatusError& error) {
  // No component has more to say about memory running out than the program's own words.
  if (error.GetStatus() != kOutOfMemory && !SaysNothing(error.GetDescription())) {
    return error.GetDescription();
  }
  return std::u16string(OwnText(error.GetStatus())) + CodeText(error.GetStatus());
}

std::u16string ErrorMessageText(const CStatusError& error) {
  // Memory running out is the same ending wherever it happened, the save included, unless a
  // save in place could not put the old bytes back: the player must learn where they are.
  if (error.GetStatus() == kOutOfMemory && error.GetKind() != ErrorKind::RestoreFailed) {
    return std::u16string(kCannotReadWrite) + u"\n" + ReasonText(error);
  }
  switch (error.GetKind()) {
    case ErrorKind::WrongRoot:
      return kWrongRoot;
    case ErrorKind::NotRegularFile:
      return kNotRegular;
    case ErrorKind::ChangedUnreadable:
    case ErrorKind::ChangedMeanwhile:
      return kChangedUnreadableText;
    case ErrorKind::WindowsFolder:
      return kWindowsFolder;
    case ErrorKind::SaveRefused:
      return std::u16string(kCannotSave) + u"\n" + ReasonText(error);
    case ErrorKind::RestoreFailed:
      return std::u16string(kCannotRestore) + error.GetKeptAt() + kCannotRestoreEnd + u"\n" +
             ReasonText(error);
    case ErrorKind::Dom:
    case ErrorKind::Io:
      break;
  }
  return std::u16string(kCannotReadWrite) + u"\n" + ReasonText(error);
}

}  // namespace vanto
