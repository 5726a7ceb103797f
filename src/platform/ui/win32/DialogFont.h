// The dialogs' font where the system lacks the templates' face: the program then creates its
// dialogs from copies of their templates that name a face the system has (a stand-in), so that
// dialog units come from a font of the metrics the rectangles were drawn for.
#pragma once

#include "platform/ui/win32/Win32.h"
//
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::ui::win32 {

// True when a font asked for by that face name is made in that face, not in a fallback. (Font
// enumeration would miss the faces that the system's font substitutes provide.)
bool FaceIsPresent(std::u16string_view face, int charset);

// The face to put in place of the templates' own, or none when that one is present (or no
// stand-in is). Decided once per process.
const std::optional<std::u16string>& TemplateStandInFace();

// A copy of a DLGTEMPLATEEX resource naming another font face, DWORD-aligned as the dialog
// manager needs it. Empty when the bytes are no extended template with a font.
std::vector<DWORD> WithFontFace(std::span<const std::byte> resource, std::u16string_view face);

// Stretches the dialog and its controls across when a one-line text (static text, check box, a
// drop-down list's entries) is cut off, by the largest shortfall. A stand-in face may draw the
// same text wider, for the same dialog units, than the face the rectangles were drawn for.
void StretchToFitTexts(::HWND hDlg);

}  // namespace vanto::ui::win32
