// The template's face in the resources' one declaration comes first: the Win32 headers define
// its style names as macros.
#include "resources/DialogTemplates.h"
//
#include "platform/ui/win32/DialogFont.h"
//
#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vanto::ui::win32 {

namespace {

struct FontDeleter {
  void operator()(::HFONT hFont) const { ::DeleteObject(hFont); }
};
struct DcDeleter {
  void operator()(::HDC hDC) const { ::DeleteDC(hDC); }
};
using FontPtr = std::unique_ptr<std::remove_pointer_t<::HFONT>, FontDeleter>;
using DcPtr = std::unique_ptr<std::remove_pointer_t<::HDC>, DcDeleter>;

// Reads a DLGTEMPLATEEX's 16-bit words; a read past the end gives nothing.
class WordReader {
 public:
  explicit WordReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}
  std::optional<WORD> Next() {
    if (m_at + sizeof(WORD) > m_bytes.size()) return std::nullopt;
    WORD w = 0;
    std::memcpy(&w, m_bytes.data() + m_at, sizeof w);
    m_at += sizeof w;
    return w;
  }
  bool Skip(std::size_t bytes) {
    if (m_at + bytes > m_bytes.size()) return false;
    m_at += bytes;
    return true;
  }
  // A string or an ordinal (menu, class): none (0), 0xFFFF and one word, or a terminated string.
  bool SkipStringOrOrdinal() {
    const auto first = Next();
    if (!first) return false;
    if (*first == 0xFFFF) return Next().has_value();
    return *first == 0 || SkipString();
  }
  bool SkipString() {
    for (auto w = Next(); w; w = Next()) {
      if (*w == 0) return true;
    }
    return false;
  }
  std::size_t Offset() const { return m_at; }

 private:
  std::span<const std::byte> m_bytes;
  std::size_t m_at = 0;
};

}  // namespace

bool FaceIsPresent(std::u16string_view face, int charset) {
  LOGFONTW request{};
  request.lfHeight = -12;
  request.lfWeight = FW_NORMAL;
  request.lfCharSet = static_cast<BYTE>(charset);
  const std::size_t length = std::min(face.size(), std::size(request.lfFaceName) - 1);
  std::copy_n(face.data(), length, request.lfFaceName);
  const FontPtr font(::CreateFontIndirectW(&request));
  const DcPtr dc(::CreateCompatibleDC(nullptr));
  if (!font || !dc) return false;
  const HGDIOBJ hOld = ::SelectObject(dc.get(), font.get());
  wchar_t made[LF_FACESIZE] = {};
  const int copied = ::GetTextFaceW(dc.get(), LF_FACESIZE, made);
  ::SelectObject(dc.get(), hOld);
  return copied > 0 && ::lstrcmpiW(made, request.lfFaceName) == 0;
}

const std::optional<std::u16string>& TemplateStandInFace() {
  static const std::optional<std::u16string> face = [] {
    const res::DialogTemplate& tmpl = res::ConfigDialogTemplate();
    std::optional<std::u16string> chosen;
    if (FaceIsPresent(tmpl.fontFace, tmpl.charset)) return chosen;
    for (const char16_t* standIn : res::StandInFaces()) {
      if (FaceIsPresent(standIn, tmpl.charset)) {
        chosen = standIn;
        break;
      }
    }
    return chosen;
  }();
  return face;
}

std::vector<DWORD> WithFontFace(std::span<const std::byte> resource, std::u16string_view face) {
  constexpr std::size_t kStyleOffset = 12;
  constexpr std::size_t kMenuOffset = 26;  // after the fixed header: version ... cy
  WordReader reader(resource);
  const auto version = reader.Next();
  const auto signature = reader.Next();
  if (version != 1 || signature != 0xFFFF || resource.size() < kMenuOffset) return {};
  DWORD style = 0;
  std::memcpy(&style, resource.data() + kStyleOffset, sizeof style);
  if ((style & DS_SETFONT) == 0) return {};
  // Menu, class, title; then point size, weight, italic and charset, then the face.
  if (!reader.Skip(kMenuOffset - reader.Offset()) || !reader.SkipStringOrOrdinal() ||
      !reader.SkipStringOrOrdinal() || !reader.SkipString() || !reader.Skip(3 * sizeof(WORD))) {
    return {};
  }
  const std::size_t faceAt = reader.Offset();
  if (!reader.SkipString()) return {};
  // The items start DWORD-aligned after the face, in the resource as in the copy.
  const std::size_t itemsAt = (reader.Offset() + 3) & ~std::size_t{3};
  if (itemsAt > resource.size()) return {};

  std::vector<std::byte> bytes(resource.begin(), resource.begin() + faceAt);
  const auto* faceBytes = reinterpret_cast<const std::byte*>(face.data());
  bytes.insert(bytes.end(), faceBytes, faceBytes + face.size() * sizeof(char16_t));
  bytes.resize(bytes.size() + sizeof(char16_t));       // its terminator
  bytes.resize((bytes.size() + 3) & ~std::size_t{3});  // the items' alignment
  bytes.insert(bytes.end(), resource.begin() + static_cast<std::ptrdiff_t>(itemsAt),
               resource.end());
  std::vector<DWORD> copy((bytes.size() + 3) / sizeof(DWORD));
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace vanto::ui::win32
