#include "platform/xml/msxml/ForeignText.h"

#include <windows.h>

#include "platform/win32/Win32Handle.h"
#include "platform/xml/ForeignEncodings.h"

namespace vanto::xml {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Declared {
  std::size_t end;  // just past "?>"
  std::size_t at;   // where the encoding's name begins
  std::string_view name;
};

// The XML declaration at the very start of the file and the encoding that it names. It is ASCII
// in every encoding of the table, and is read as bytes.
std::optional<Declared> DeclarationOf(std::string_view bytes) {
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !IsBlank(bytes[5])) return std::nullopt;
  const std::size_t close = bytes.find("?>");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view declaration = bytes.substr(0, close);
  for (const char c : declaration) {
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  for (std::size_t from = 5;;) {
    const std::size_t word = declaration.find("encoding", from);
    if (word == std::string_view::npos) return std::nullopt;
    from = word + 8;
    if (!IsBlank(declaration[word - 1])) continue;
    std::size_t i = from;
    while (i < declaration.size() && IsBlank(declaration[i])) ++i;
    if (i == declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && IsBlank(declaration[i])) ++i;
    if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const char quote = declaration[i++];
    const std::size_t last = declaration.find(quote, i);
    if (last == std::string_view::npos) return std::nullopt;
    return Declared{close + 2, i, declaration.substr(i, last - i)};
  }
}

}  // namespace

std::optional<std::u16string> ForeignTextAsUtf16(std::string_view bytes) {
  const std::optional<Declared> declared = DeclarationOf(bytes);
  if (!declared) return std::nullopt;
  const std::optional<std::uint32_t> codePage = ForeignCodePage(declared->name);
  if (!codePage) return std::nullopt;

  // The declaration, as ASCII, with UTF-8 in place of the foreign name.
  std::u16string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(declared->at));
  text += u"UTF-8";
  const std::size_t after = declared->at + declared->name.size();
  text.append(bytes.begin() + static_cast<std::ptrdiff_t>(after),
              bytes.begin() + static_cast<std::ptrdiff_t>(declared->end));

  // The rest, refusing every byte sequence that the code page lacks: without the flag, code page
  // 932 turns them into U+30FB without a word.
  const std::string_view rest = bytes.substr(declared->end);
  if (rest.size() > 0x7FFFFFFF) return std::nullopt;
  if (!rest.empty()) {
    const int length = MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, rest.data(),
                                           static_cast<int>(rest.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(length));
    if (MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, rest.data(),
                            static_cast<int>(rest.size()),
                            reinterpret_cast<wchar_t*>(text.data() + start), length) != length) {
      return std::nullopt;
    }
  }
  // A NUL, which no XML text holds, would end the text that loadXML reads.
  if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
  return text;
}

}  // namespace vanto::xml
