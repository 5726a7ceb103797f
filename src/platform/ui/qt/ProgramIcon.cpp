/*
 * Decodes the compiled-in PNG renders on first use and gathers them into one multi-size icon.
 */
#include "platform/ui/qt/ProgramIcon.h"

#include <QImage>
#include <QPixmap>
#include <vector>

#include "platform/ui/qt/ProgramIconRenders.h"

namespace vanto::ui::qt {

namespace {

// Decoded once; images, unlike pixmaps, may outlive the application.
const std::vector<QImage>& Renders() {
  static const std::vector<QImage> images = [] {
    std::vector<QImage> decoded;
    for (const IconRender& render : ProgramIconRenders()) {
      QImage image;
      // A render that fails to decode is skipped; if all fail, the icon is null.
      if (image.loadFromData(render.png.data(), static_cast<int>(render.png.size()), "PNG")) {
        decoded.push_back(std::move(image));
      }
    }
    return decoded;
  }();
  return images;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  // QPixmap needs a living QGuiApplication, so the application must exist before this call.
  for (const QImage& image : Renders()) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

}  // namespace vanto::ui::qt
