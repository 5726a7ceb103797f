// Narrow text <-> UTF-16. "Narrow" is the system's ANSI code page on Windows and UTF-8 on Linux,
// the form in which the adapter query gives descriptions. Both directions are exact inverses for
// any text that the code page can hold, so a stored description reads back equal.
// Backends: utf8/ (Linux), win32/ (MultiByteToWideChar / WideCharToMultiByte with CP_ACP).
#pragma once

#include <string>
#include <string_view>

namespace vanto::text {

// Raises CStatusError with the platform's error code when the platform refuses the conversion.
std::u16string NarrowToUtf16(std::string_view narrow);
std::string Utf16ToNarrow(std::u16string_view wide);

}  // namespace vanto::text
