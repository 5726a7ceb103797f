/*
 * Follows the first directory entry of an icon file to its bitmap and merges the bitmap's colour
 * and mask rows into one top-down ARGB array. U16 and U32 read little-endian values without bounds
 * checks, so DecodeIco compares sizes before it reads through them. A failed check returns an
 * empty result.
 */
#include "platform/ui/qt/IcoImage.h"

#include <cstddef>

namespace vanto::ui::qt {

namespace {

constexpr std::size_t kDirSize = 6;          // reserved, type, count
constexpr std::size_t kEntrySize = 16;       // one directory entry
constexpr std::size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

std::uint32_t U16(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8);
}
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return U16(d, at) | (U16(d, at + 2) << 16);
}

}  // namespace

IconPixels DecodeIco(std::span<const std::uint8_t> ico) {
  if (ico.size() < kDirSize + kEntrySize) return {};
  if (U16(ico, 0) != 0 || U16(ico, 2) != 1 || U16(ico, 4) == 0) return {};
  const std::size_t size = U32(ico, kDirSize + 8);
  const std::size_t offset = U32(ico, kDirSize + 12);
  // Comparing size with what remains after offset, not adding the two, leaves no sum that could
  // wrap; the first test keeps the subtraction from going below zero.
  if (offset > ico.size() || size > ico.size() - offset || size < kInfoHeaderSize) return {};
  const auto image = ico.subspan(offset, size);

  if (U32(image, 0) != kInfoHeaderSize) return {};
  const auto width = static_cast<std::int32_t>(U32(image, 4));
  const auto doubleHeight = static_cast<std::int32_t>(U32(image, 8));  // colour rows + mask rows
  const std::uint32_t bitCount = U16(image, 14);
  const std::uint32_t compression = U32(image, 16);
  if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512 ||
      doubleHeight % 2 != 0 || bitCount != 24 || compression != 0) {
    return {};
  }
  const int height = doubleHeight / 2;
  // Both kinds of row are padded to four bytes: a width of 17 gives 51 colour bytes padded to 52,
  // and 17 mask bits in 4 bytes.
  const std::size_t colourStride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  const std::size_t colourBytes = colourStride * height;
  if (image.size() < kInfoHeaderSize + colourBytes + maskStride * height) return {};
  const auto colour = image.subspan(kInfoHeaderSize, colourBytes);
  const auto mask = image.subspan(kInfoHeaderSize + colourBytes, maskStride * height);

  IconPixels pixels{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(height - 1 - y);  // stored bottom-up
    for (int x = 0; x < width; ++x) {
      const std::size_t at = row * colourStride + std::size_t(x) * 3;
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the row's second byte.
      const bool transparent = (mask[row * maskStride + x / 8] >> (7 - x % 8)) & 1;
      const std::uint32_t rgb = colour[at + 2] << 16 | colour[at + 1] << 8 | colour[at];
      pixels.argb[std::size_t(y) * width + x] = transparent ? 0 : (0xFF000000u | rgb);
    }
  }
  return pixels;
}

}  // namespace vanto::ui::qt
