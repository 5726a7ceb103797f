/*
 * Holds both dialogs and one menu text as compile-time tables and hands out references, pointers
 * and spans into them. The data lives as long as the program, so callers own and free nothing.
 * Each control array is defined before the dialog that refers to it, because the dialog's span
 * takes its address and length from the array.
 */
#include "resources/DialogTemplates.h"

#include "resources/Version.h"
#include "resources/resource.h"

namespace vanto::res {

using namespace style;

namespace {

constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;
// The letters are full-width and the space is not, as in the font's Japanese name; retyping them
// in ASCII would name another face.
constexpr char16_t kFontFace[] = u"ＭＳ Ｐゴシック";
constexpr int kShiftJisCharset = 128;

// OK and Cancel come first in tab order although they sit at the bottom. A combo box's height
// includes its dropped list: the format box spans 54 to 102 and so runs past the check box at 78,
// though its closed part does not.
constexpr ControlTemplate kConfigControls[] = {
    {IDOK_ID, ControlKind::Button, u"OK", 0, 18, 114, 48, 18,
     kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL_ID, ControlKind::Button, u"キャンセル", 0, 72, 114, 48, 18,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_STATIC, ControlKind::Static, u"使用する画面モード", 0, 6, 42, 59, 8,
     kChild | SS_LEFT | WS_GROUP},
    {IDC_FORMAT, ControlKind::ComboBox, u"", 0, 12, 54, 108, 48,
     kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {IDC_STATIC, ControlKind::Static, u"利用するアダプタ", 0, 6, 6, 60, 12,
     kChild | SS_LEFT | WS_GROUP},
    {IDC_ADAPTER, ControlKind::ComboBox, u"", 0, 12, 18, 108, 48,
     kChild | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {IDC_USEYUV, ControlKind::Button, u"動画テクスチャにYUVを利用", 0, 12, 78, 99, 10,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
};

// The empty u"" makes the joined literal UTF-16 even if the macro's own has no prefix.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::Static, u"", IDR_MAINFRAME, 6, 12, 18, 21, kChild | SS_ICON},
    {IDC_STATIC, ControlKind::Static, u"" VANTO_ABOUT_TEXT, 0, 40, 25, 74, 8,
     kChild | SS_LEFT | WS_GROUP},
    {IDOK_ID, ControlKind::Button, u"OK", 0, 126, 18, 48, 18,
     kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// Values are positional and must follow the struct's field order. Sizes are in dialog units, which
// derive from the font, so a new face or point size rescales the whole layout.
constexpr DialogTemplate kConfigDialog = {
    IDD_VANTOCONFIG_DIALOG,
    0,
    0,
    126,
    137,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    u"TALVERIN Config",
    kFontFace,
    9,
    400,
    false,
    kShiftJisCharset,
    kConfigControls};

constexpr DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX,
    0,
    0,
    179,
    42,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    u"バージョン情報 VantoConfig",
    kFontFace,
    9,
    400,
    false,
    kShiftJisCharset,
    kAboutControls};

constexpr const char16_t* kStandInFaces[] = {u"MS UI Gothic", u"Meiryo UI",  u"Yu Gothic UI",
                                             u"IPAPGothic",   u"VL PGothic", u"Noto Sans CJK JP"};

}  // namespace

std::span<const char16_t* const> StandInFaces() { return kStandInFaces; }

const DialogTemplate& ConfigDialogTemplate() { return kConfigDialog; }
const DialogTemplate& AboutDialogTemplate() { return kAboutDialog; }

// Takes dialog ids only: 102 and 100 match, while 101, a string id, gives null.
const DialogTemplate* FindDialogTemplate(int id) {
  if (id == IDD_VANTOCONFIG_DIALOG) return &kConfigDialog;
  if (id == IDD_ABOUTBOX) return &kAboutDialog;
  return nullptr;
}

// The & marks A as the menu item's access key.
const char16_t* FindString(int id) {
  if (id == IDS_ABOUTBOX) return u"バージョン情報 VantoConfig(&A)...";
  return nullptr;
}

}  // namespace vanto::res
