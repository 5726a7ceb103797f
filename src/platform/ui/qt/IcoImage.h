// Icon images as a Windows .ico file holds them, decoded into plain ARGB pixels. No Qt object is
// made here, so loading an icon costs nothing until a window shows it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vanto::ui::qt {

struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // rows from the top, 0xAARRGGBB
  bool empty() const { return argb.empty(); }
};

// The first image of the icon file: 24 bits per pixel, uncompressed, its colour rows bottom-up
// followed by the transparency mask. Empty when the data is not such an icon.
IconPixels DecodeIco(std::span<const std::uint8_t> ico);

}  // namespace vanto::ui::qt
