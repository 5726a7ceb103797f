// UTF-8 <-> UTF-16, independent of any code page: for libxml2's UTF-8 strings, for messages and
// for file names. Ill-formed input becomes U+FFFD (one per maximal ill-formed subsequence).
#pragma once

#include <string>
#include <string_view>

namespace vanto::text {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vanto::text
