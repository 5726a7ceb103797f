// Icon images as a Windows .ico file holds them, decoded into plain ARGB pixels: icon 130 for the
// icon theme's 32 px image (IcoToPng.cpp). The windows draw the SVG's renders instead.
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
