// The program's SVG icon rendered at build time, one PNG for each size, compiled in.
#pragma once

#include <cstdint>
#include <span>

namespace vanto::ui::qt {

struct IconRender {
  int size;                           // width and height in pixels
  std::span<const std::uint8_t> png;  // the image file's bytes
};

std::span<const IconRender> ProgramIconRenders();  // smallest first

}  // namespace vanto::ui::qt
