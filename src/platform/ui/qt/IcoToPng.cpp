// Build tool: writes the program's icon as the PNG that desktops look up by name.
//   vanto_ico_to_png OUTPUT.png [SIZE]
// SIZE, a multiple of the icon's own, scales it by whole pixels, so that the drawing stays sharp.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/qt/IcoImage.h"
#include "resources/DialogTemplates.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [SIZE]\n", argv[0]);
    return 2;
  }
  const vanto::ui::qt::IconPixels pixels = vanto::ui::qt::DecodeIco(vanto::res::MainIconIco());
  if (pixels.empty()) {
    std::fprintf(stderr, "the embedded icon is no 24-bit icon\n");
    return 1;
  }
  QImage image(pixels.width, pixels.height, QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height; ++y) {
    std::memcpy(image.scanLine(y), &pixels.argb[std::size_t(y) * pixels.width],
                std::size_t(pixels.width) * sizeof(std::uint32_t));
  }
  if (argc == 3) {
    const int size = std::atoi(argv[2]);
    if (size <= 0 || size % pixels.width != 0 || size % pixels.height != 0) {
      std::fprintf(stderr, "%s is no multiple of the icon's size\n", argv[2]);
      return 2;
    }
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
