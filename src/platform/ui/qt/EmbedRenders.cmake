# Writes the PNG renders RENDERS (SIZE=FILE, separated by commas) as the C++ table of ProgramIconRenders.h
# into OUTPUT.
set(arrays "")
set(table "")
set(index 0)
string(REPLACE "," ";" renders "${RENDERS}")
foreach(render ${renders})
  string(REGEX REPLACE "=.*" "" size "${render}")
  string(REGEX REPLACE "^[0-9]+=" "" file "${render}")
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr std::uint8_t k${index}[] = {${bytes}};\n")
  string(APPEND table "    {${size}, k${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}" "#include \"platform/ui/qt/ProgramIconRenders.h\"\n\
namespace vanto::ui::qt {\nnamespace {\n${arrays}constexpr IconRender kRenders[] = {\n${table}};\n}\n\
std::span<const IconRender> ProgramIconRenders() { return kRenders; }\n}  // namespace vanto::ui::qt\n")
