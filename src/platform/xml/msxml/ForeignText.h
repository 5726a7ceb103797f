// Windows: a file in one of the encodings that Wine's MSXML cannot read (ForeignEncodings.h),
// turned into text that it can, for MsxmlDom.cpp to load with loadXML when its own load failed.
// Wine's MSXML says no more than E_FAIL about such a file, so its declaration is read here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vanto::xml {

// The whole file as UTF-16, converted from the foreign encoding that its declaration names,
// with the declaration's encoding changed to UTF-8 (loadXML refuses a text whose declaration
// still names the foreign one). nullopt when the file declares no foreign encoding, or holds a
// byte sequence that the encoding does not have.
std::optional<std::u16string> ForeignTextAsUtf16(std::string_view bytes);

}  // namespace vanto::xml
