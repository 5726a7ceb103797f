// The icons at the screen's scale (ctest runs this suite at scale 1, 2 and 3): the window icon
// and the About box's icon drawn with as many pixels as the screen has for them, from the
// design, not from a 32 x 32 image scaled up; and every message's standard icon drawn.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "DialogFixture.h"

namespace vanto::test {
namespace {

constexpr int kLogicalSize = 32;

// The oracle: the icon's design as vantoconfig.svg states it on its 32-unit grid (the cream V on
// a sky whose red runs from 0x1f at y = 1 to 0x45 at y = 31), rasterised here by sampling, with
// nothing of the program's rendering.
const QPolygonF& DesignV() {
  static const QPolygonF v({{4, 6}, {9, 6}, {16, 21.5}, {23, 6}, {28, 6}, {19, 27}, {13, 27}});
  return v;
}
constexpr double kCreamRed = 0xf5;
double SkyRed(double y) { return 0x1f + (0x45 - 0x1f) * std::clamp((y - 1) / 30, 0.0, 1.0); }

// How much of device pixel (x, y) the V covers at scale units-per-pixel = 1 / scale.
double VCoverage(int x, int y, double scale) {
  constexpr int kSamples = 8;
  int inside = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const QPointF at((x + (i + 0.5) / kSamples) / scale, (y + (j + 0.5) / kSamples) / scale);
      if (DesignV().containsPoint(at, Qt::OddEvenFill)) ++inside;
    }
  }
  return double(inside) / (kSamples * kSamples);
}

// The mean difference between the V's coverage that the pixels show (from their red) and the
// design's, over the pixels on the V's edges: small for a drawing at these pixels, large for an
// image of fewer pixels scaled up (its edges fall on its own, coarser, grid).
double EdgeError(const QImage& drawn, double scale) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  int edges = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const double coverage = VCoverage(x, y, scale);
      if (coverage == 0 || coverage == 1) continue;
      const double sky = SkyRed((y + 0.5) / scale);
      const double shown = (qRed(image.pixel(x, y)) - sky) / (kCreamRed - sky);
      sum += std::abs(std::clamp(shown, 0.0, 1.0) - coverage);
      ++edges;
    }
  }
  return edges > 0 ? sum / edges : 1.0;
}

constexpr double kSharp = 0.08;  // a drawing at the pixels stays below; upscales lie far above

// The design drawn by the oracle itself at size x size pixels.
QImage DesignImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  const double scale = size / 32.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double c = VCoverage(x, y, scale);
      const double sky = SkyRed((y + 0.5) / scale);
      image.setPixel(x, y, qRgb(int(std::lround(sky + c * (kCreamRed - sky))), 0, 0));
    }
  }
  return image;
}

void ExpectDrawnAtTheseDevicePixels(const QImage& drawn, double dpr) {
  ASSERT_EQ(drawn.size(), QSize(kLogicalSize, kLogicalSize) * dpr);
  EXPECT_LT(EdgeError(drawn, dpr), kSharp) << "at scale " << dpr;
}

// Where the suite's screenshots go, when ctest names a folder for them.
void SaveShot(QWidget& widget, const char* name) {
  const char* folder = std::getenv("VANTO_ARTIFACTS");
  if (folder == nullptr || *folder == '\0') return;
  const int scale = int(std::lround(widget.devicePixelRatioF()));
  const QString path = QStringLiteral("%1/%2-scale%3.png").arg(folder).arg(name).arg(scale);
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

TEST(IconOracle, TellsADrawingAtTheDevicePixelsFromA32PixelImageScaledUp) {
  for (const int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    EXPECT_LT(EdgeError(DesignImage(32 * scale), scale), kSharp / 4);
    const QImage small = DesignImage(32);
    for (const auto mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
      EXPECT_GT(EdgeError(small.scaled(32 * scale, 32 * scale, Qt::IgnoreAspectRatio, mode), scale),
                2 * kSharp);
    }
  }
}

TEST_F(DialogFixture, WindowIconAndAboutIconHaveTheScreensPixels) {
  Run(0, 0, 0, [&](QDialog& window) {
    const double dpr = window.devicePixelRatioF();
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    // The title bar's small icon and the task bar's big one, each at the screen's pixels.
    for (const int logical : {16, 32}) {
      const QSize device = QSize(logical, logical) * dpr;
      EXPECT_TRUE(icon.availableSizes().contains(device)) << device.width();
      EXPECT_EQ(icon.pixmap(QSize(logical, logical), dpr).size(), device);
    }
    ExpectDrawnAtTheseDevicePixels(icon.pixmap(QSize(kLogicalSize, kLogicalSize), dpr).toImage(),
                                   dpr);

    WhenPopup([](QMenu& menu) { Key(menu, Qt::Key_A); });
    WhenModal(
        [&](QDialog& about) {
          QLabel* label = about.findChild<QLabel*>();  // the first control, the icon
          ASSERT_NE(label, nullptr);
          EXPECT_EQ(label->size(), QSize(kLogicalSize, kLogicalSize));
          EXPECT_EQ(label->pixmap().deviceIndependentSize(), QSizeF(kLogicalSize, kLogicalSize));
          // What the box shows: the label as drawn, at the screen's pixels.
          ExpectDrawnAtTheseDevicePixels(label->grab().toImage(), about.devicePixelRatioF());
          SaveShot(about, "ui-about");
          Key(about, Qt::Key_Escape);
        },
        &window);
    Key(window, Qt::Key_F10, Qt::ShiftModifier);
    Key(window, Qt::Key_Escape);
  });
}

// The share of a pixmap's pixels that are not transparent.
double OpaqueShare(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return 0;
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return double(opaque) / (image.width() * image.height());
}

TEST(MessageIcon, EveryMessageShowsItsStandardIconAndTheProgramsWindowIcon) {
  struct Case {
    ui::MessageIcon icon;
    QMessageBox::Icon shown;
    const char* shot;
  };
  const Case cases[] = {
      {ui::MessageIcon::Error, QMessageBox::Critical, "ui-message-error"},
      {ui::MessageIcon::Information, QMessageBox::Information, "ui-message-information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    bool shown = false;
    WhenMessageBox([&](QMessageBox& box) {
      shown = true;
      EXPECT_EQ(box.icon(), c.shown);
      const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(label->isVisible());
      EXPECT_GT(OpaqueShare(label->pixmap()), 0.25) << "the icon is drawn, not blank";
      // Its caption's and task-bar button's icon: the program's, at the screen's pixels.
      const double dpr = box.devicePixelRatioF();
      EXPECT_EQ(box.windowIcon().pixmap(QSize(kLogicalSize, kLogicalSize), dpr).size(),
                QSize(kLogicalSize, kLogicalSize) * dpr);
      ExpectDrawnAtTheseDevicePixels(
          box.windowIcon().pixmap(QSize(kLogicalSize, kLogicalSize), dpr).toImage(), dpr);
      SaveShot(box, c.shot);
      Key(box, Qt::Key_Return);
    });
    ui::ShowMessage(nullptr, u"設定ファイル VantoConfig.xml を保存できませんでした。",
                    u"TALVERIN Config", c.icon);
    EXPECT_TRUE(shown);
  }
}

}  // namespace
}  // namespace vanto::test
