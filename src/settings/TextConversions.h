// The settings' own text forms, identical on every build: integers and booleans from and to the
// text of an element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vanto::settings {

// Optional white space, an optional "+" or "-", one or more decimal digits, optional white
// space; the value must fit in 32 signed bits. Anything else gives nothing.
std::optional<std::int32_t> ParseInt32(std::u16string_view text);
// "True"/"False" in any letter case, or a number as above (of any size): zero is false.
std::optional<bool> ParseBool(std::u16string_view text);
// Plain decimal: "-" for negatives, no leading zeros, no blanks.
std::u16string FormatInt32(std::int32_t value);
// "-1" for true, "0" for false.
std::u16string FormatBool(bool value);

}  // namespace vanto::settings
