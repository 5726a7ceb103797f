# Writes INPUT's bytes as a C++ array named SYMBOL into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "#include <cstdint>\n#include <span>\nnamespace vanto::res {\nnamespace {\nconstexpr std::uint8_t kData[] = {${bytes}};\n}\nstd::span<const std::uint8_t> ${SYMBOL}() { return kData; }\n}  // namespace vanto::res\n")
