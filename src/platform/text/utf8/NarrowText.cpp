// Linux: narrow text is UTF-8, the encoding in which the Vulkan loader reports device names.
#include "platform/text/NarrowText.h"

#include "platform/text/Utf.h"

namespace vanto::text {

std::u16string NarrowToUtf16(std::string_view narrow) { return Utf8ToUtf16(narrow); }

std::string Utf16ToNarrow(std::u16string_view wide) { return Utf16ToUtf8(wide); }

}  // namespace vanto::text
