// The two dialog templates, declared once: both window backends build their controls from this
// (the Win32 resource script is checked against it by a test). Styles are Win32's values.
#pragma once

#include <cstdint>
#include <span>

namespace vanto::res {

// Window and control styles, with the values of the Win32 headers.
namespace style {
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t DS_SETFONT = 0x0040;
inline constexpr std::uint32_t DS_MODALFRAME = 0x0080;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_ICON = 0x0003;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
}  // namespace style

enum class ControlKind { Button, Static, ComboBox };

struct ControlTemplate {
  int id;                // -1 for none
  ControlKind kind;      // the window class: BUTTON, STATIC, COMBOBOX
  const char16_t* text;  // caption; for an SS_ICON static, empty and iconId names the icon
  int iconId;
  int x, y, cx, cy;     // dialog units
  std::uint32_t style;  // full style, WS_CHILD and WS_VISIBLE included
};

struct DialogTemplate {
  int id;
  int x, y, cx, cy;  // dialog units
  std::uint32_t style;
  std::uint32_t exStyle;
  const char16_t* title;
  const char16_t* fontFace;
  int pointSize;
  int weight;
  bool italic;
  int charset;
  std::span<const ControlTemplate> controls;  // template order = tab order
};

const DialogTemplate& ConfigDialogTemplate();  // 102
const DialogTemplate& AboutDialogTemplate();   // 100
// The template with that id, or null.
const DialogTemplate* FindDialogTemplate(int id);

// The faces that stand in, in this order, for the templates' face where a system lacks it:
// proportional Japanese Gothic faces of the same design. VL Gothic, the fixed-pitch face that Wine
// falls back to, is not one of them: its narrow Latin letters give dialog units too small for its
// kana.
std::span<const char16_t* const> StandInFaces();

// String table: the text of string id, or null when there is none.
const char16_t* FindString(int id);

// Icon 130 as a Windows .ico image (one 32 x 32, 24-bit image), for backends without resources.
std::span<const std::uint8_t> MainIconIco();

}  // namespace vanto::res
