/*
 * Hands out the address of one function-local static, decoded on first use, as the icon's handle;
 * IconPixmap accepts that address alone and builds a new pixmap at each call.
 */
#include "platform/ui/qt/Icons.h"

#include <QImage>
#include <cstring>

#include "platform/ui/qt/IcoImage.h"
#include "resources/DialogTemplates.h"
#include "resources/resource.h"

namespace vanto::ui::qt {

namespace {

IconPixels& MainIcon() {
  static IconPixels icon = DecodeIco(res::MainIconIco());
  return icon;
}

}  // namespace

HICON LoadIcon(UINT id) {
  if (id != IDR_MAINFRAME || MainIcon().empty()) return nullptr;
  return &MainIcon();
}

QPixmap IconPixmap(HICON icon) {
  if (icon == nullptr || icon != &MainIcon()) return {};
  const IconPixels& pixels = MainIcon();
  QImage image(pixels.width, pixels.height, QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height; ++y) {
    // Format_ARGB32 holds the same 0xAARRGGBB words, so rows copy unchanged.
    std::memcpy(image.scanLine(y), &pixels.argb[std::size_t(y) * pixels.width],
                std::size_t(pixels.width) * sizeof(std::uint32_t));
  }
  return QPixmap::fromImage(image);
}

}  // namespace vanto::ui::qt
