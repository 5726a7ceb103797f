// Build tool: writes the program's icon as the PNG that desktops look up by name.
//   vanto_ico_to_png OUTPUT.png
#include <QImage>
#include <cstdio>
#include <cstring>

#include "platform/ui/qt/IcoImage.h"
#include "resources/DialogTemplates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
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
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
