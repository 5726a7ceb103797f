// The template's face in the resources' one declaration comes first: the Win32 headers define
// its style names as macros.
#include "resources/DialogTemplates.h"
//
#include "platform/ui/win32/DialogFont.h"
//
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace vanto::ui::win32 {

namespace {

// GDI does not delete a font that is still selected into a device context, so the previous font
// must be selected back before this runs.
struct FontDeleter {
  void operator()(::HFONT hFont) const { ::DeleteObject(hFont); }
};
struct DcDeleter {
  void operator()(::HDC hDC) const { ::DeleteDC(hDC); }
};
// ReleaseDC needs the window the context came from, so this deleter carries it, unlike the two
// above.
struct WindowDcDeleter {
  ::HWND hWnd;
  void operator()(::HDC hDC) const { ::ReleaseDC(hWnd, hDC); }
};
using FontPtr = std::unique_ptr<std::remove_pointer_t<::HFONT>, FontDeleter>;
using DcPtr = std::unique_ptr<std::remove_pointer_t<::HDC>, DcDeleter>;

// Reads a DLGTEMPLATEEX's 16-bit words; a read past the end gives nothing.
class WordReader {
 public:
  explicit WordReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}
  // A failed read leaves the position where it was. The word is copied out bytewise, so the bytes
  // need no alignment.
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
    // The first word decides the length: 0 ends the field after 2 bytes, 0xFFFF makes it 4 bytes
    // with the ordinal, and anything else is already the string's first character.
    const auto first = Next();
    if (!first) return false;
    if (*first == 0xFFFF) return Next().has_value();
    return *first == 0 || SkipString();
  }
  // An empty string is its terminator alone, one word. False means that the bytes ran out before a
  // terminator.
  bool SkipString() {
    for (auto w = Next(); w; w = Next()) {
      if (*w == 0) return true;
    }
    return false;
  }
  std::size_t Offset() const { return m_at; }

 private:
  // Not owned: the bytes must outlive the reader.
  std::span<const std::byte> m_bytes;
  // Stays at or below the size of the bytes, since both ways of advancing check first.
  std::size_t m_at = 0;
};

// A child control's rectangle in its dialog's client coordinates.
::RECT ClientRectOf(::HWND hDlg, ::HWND hChild) {
  ::RECT r{};
  ::GetWindowRect(hChild, &r);
  ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<::POINT*>(&r), 2);
  return r;
}

std::wstring TextOf(::HWND hChild) {
  // One more than the length, for the terminator. The reported length may exceed the real one, so
  // the count actually copied sets the final size.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hChild)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(hChild, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Measures without drawing, in the font selected into hDC, so the caller selects the dialog's font
// first. The rectangle starts at 0, which makes its right edge the width. Without DT_NOPREFIX an
// ampersand marks a mnemonic and takes no width.
int TextWidth(::HDC hDC, const std::wstring& text, UINT format) {
  ::RECT extent{};
  ::DrawTextW(hDC, text.c_str(), static_cast<int>(text.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | format);
  return extent.right;
}

// The width a one-line text control needs for its text (a drop-down list: for its widest
// entry), or 0 for any other control.
int NeededWidth(::HWND hChild, ::HDC hDC, const ::TEXTMETRICW& metrics) {
  wchar_t kind[16] = {};
  ::GetClassNameW(hChild, kind, static_cast<int>(std::size(kind)));
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hChild, GWL_STYLE));
  if (::lstrcmpiW(kind, L"Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT) {
    const std::wstring text = TextOf(hChild);
    return text.empty() ? 0 : TextWidth(hDC, text, (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
  }
  // The low style bits mean different things to each window class, so they count only together
  // with the class name.
  const DWORD button = style & BS_TYPEMASK;
  if (::lstrcmpiW(kind, L"Button") == 0 && (button == BS_CHECKBOX || button == BS_AUTOCHECKBOX)) {
    // The box, a gap, then the text.
    const std::wstring text = TextOf(hChild);
    return text.empty() ? 0
                        : TextWidth(hDC, text, 0) + ::GetSystemMetrics(SM_CXMENUCHECK) +
                              metrics.tmAveCharWidth;
  }
  if (::lstrcmpiW(kind, L"ComboBox") == 0 && (style & 3) == CBS_DROPDOWNLIST) {
    // The field's edges and inner space, the entry, the drop-down button.
    int widest = 0;
    // CB_ERR is negative, so a failed count skips the loop; a failed or zero entry length is
    // passed over below.
    const auto count = ::SendMessageW(hChild, CB_GETCOUNT, 0, 0);
    for (::LRESULT i = 0; i < count; ++i) {
      const auto length = ::SendMessageW(hChild, CB_GETLBTEXTLEN, static_cast<::WPARAM>(i), 0);
      if (length <= 0) continue;
      std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
      ::SendMessageW(hChild, CB_GETLBTEXT, static_cast<::WPARAM>(i),
                     reinterpret_cast<::LPARAM>(item.data()));
      item.resize(static_cast<std::size_t>(length));
      widest = std::max(widest, TextWidth(hDC, item, DT_NOPREFIX));
    }
    // With no text to show, the button and edges alone must not ask for a stretch.
    return widest == 0 ? 0
                       : widest + ::GetSystemMetrics(SM_CXVSCROLL) +
                             2 * ::GetSystemMetrics(SM_CXEDGE) + metrics.tmAveCharWidth;
  }
  return 0;
}

}  // namespace

// Runs once the dialog's texts and list entries are filled in, and before it is centred, as its
// width may change. The first pass measures each child and keeps the largest ratio of needed to
// present width; the second moves them all from the rectangles recorded before any was moved.
void StretchToFitTexts(::HWND hDlg) {
  const auto hFont = reinterpret_cast<::HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0));
  const std::unique_ptr<std::remove_pointer_t<::HDC>, WindowDcDeleter> dc(::GetDC(hDlg), {hDlg});
  if (!dc || hFont == nullptr) return;
  const HGDIOBJ hOld = ::SelectObject(dc.get(), hFont);
  ::TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc.get(), &metrics);
  struct Control {
    ::HWND hWnd;
    ::RECT rect;
    int height;  // a combo box's includes its dropped-down list
  };
  std::vector<Control> controls;
  // Starting at 1.0 means that the layout can widen but not shrink.
  double stretch = 1.0;
  for (::HWND h = ::GetWindow(hDlg, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
    Control c{h, ClientRectOf(hDlg, h), 0};
    ::RECT full = c.rect;
    wchar_t kind[16] = {};
    ::GetClassNameW(h, kind, static_cast<int>(std::size(kind)));
    // The window rectangle covers the closed field alone; setting that height later would leave
    // the list no room to drop down. The dropped rectangle is in screen coordinates, which does
    // not matter as only its height is used.
    if (::lstrcmpiW(kind, L"ComboBox") == 0) {
      ::SendMessageW(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<::LPARAM>(&full));
    }
    c.height = full.bottom - full.top;
    const LONG width = c.rect.right - c.rect.left;
    // A control 80 wide whose text needs 100 gives 1.25. A zero width is left out, as it would be
    // divided by.
    if (width > 0) stretch = std::max(stretch, NeededWidth(h, dc.get(), metrics) / double(width));
    controls.push_back(c);
  }
  ::SelectObject(dc.get(), hOld);
  if (stretch <= 1.0) return;

  // The whole layout stretched across by the largest shortfall keeps its columns, its edges
  // lined up and its margins in proportion.
  const auto across = [stretch](LONG x) { return static_cast<int>(x * stretch + 0.999); };
  // Widths are differences of stretched edges, so edges that met still meet: at 1.25, a right edge
  // and a neighbour's left edge at 90 both go to 113.
  for (const Control& c : controls) {
    ::SetWindowPos(c.hWnd, nullptr, across(c.rect.left), c.rect.top,
                   across(c.rect.right) - across(c.rect.left), c.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::RECT client{};
  ::RECT window{};
  ::GetClientRect(hDlg, &client);
  ::GetWindowRect(hDlg, &window);
  ::SetWindowPos(hDlg, nullptr, 0, 0,
                 window.right - window.left + across(client.right) - client.right,
                 window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Font creation succeeds even for an unknown face, as the system substitutes another, so the test
// is the name of the face that was really selected.
bool FaceIsPresent(std::u16string_view face, int charset) {
  LOGFONTW request{};
  request.lfHeight = -12;
  request.lfWeight = FW_NORMAL;
  request.lfCharSet = static_cast<BYTE>(charset);
  // A longer name is cut to leave room for the terminator, which the zeroed structure supplies.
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

// The first call decides and later calls return the same object, so a font installed meanwhile
// goes unnoticed.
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

// Keeps everything before the face, puts in the new name and appends the items unchanged at their
// new aligned offset. For example, with the face at 40, an old name of 12 characters ends at 66
// and its items start at 68; a new name of 6 ends at 54 and they move to 56.
std::vector<DWORD> WithFontFace(std::span<const std::byte> resource, std::u16string_view face) {
  // Version and signature (4 bytes), help id (4) and extended style (4) come before the style.
  constexpr std::size_t kStyleOffset = 12;
  constexpr std::size_t kMenuOffset = 26;  // after the fixed header: version ... cy
  WordReader reader(resource);
  const auto version = reader.Next();
  const auto signature = reader.Next();
  // The size check also covers the style read below. A missing word compares unequal and is
  // refused too.
  if (version != 1 || signature != 0xFFFF || resource.size() < kMenuOffset) return {};
  DWORD style = 0;
  std::memcpy(&style, resource.data() + kStyleOffset, sizeof style);
  // Without this style the template has no font fields, and the bytes after the title are not a
  // face name.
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
  // Rounding up can pass the end of a resource that stops right after the face, and the copy below
  // would then start outside it.
  if (itemsAt > resource.size()) return {};

  std::vector<std::byte> bytes(resource.begin(), resource.begin() + faceAt);
  const auto* faceBytes = reinterpret_cast<const std::byte*>(face.data());
  bytes.insert(bytes.end(), faceBytes, faceBytes + face.size() * sizeof(char16_t));
  bytes.resize(bytes.size() + sizeof(char16_t));       // its terminator
  bytes.resize((bytes.size() + 3) & ~std::size_t{3});  // the items' alignment
  bytes.insert(bytes.end(), resource.begin() + static_cast<std::ptrdiff_t>(itemsAt),
               resource.end());
  // Holding DWORDs gives the copy its alignment. The count is rounded up, so 86 bytes take 22
  // DWORDs with the last two bytes zero.
  std::vector<DWORD> copy((bytes.size() + 3) / sizeof(DWORD));
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace vanto::ui::win32
