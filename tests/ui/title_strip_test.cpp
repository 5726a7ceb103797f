// The caption that dialogs draw themselves on Wayland, on a window of its own: its close box, its
// window menu, and its place outside the tab order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <optional>

#include "platform/ui/qt/TitleStrip.h"

namespace vanto::test {
namespace {

using ui::qt::TitleStrip;

// A window that counts the closes asked of it and refuses them, as the dialog does.
class Window final : public QWidget {
 public:
  int closes = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closes;
    event->ignore();
  }
};

struct StripOnWindow {
  Window window;
  std::optional<QPoint> menuAt;
  TitleStrip* strip;
  QLineEdit* field;

  StripOnWindow()
      : strip(new TitleStrip(window, [this](const QPoint& at) { menuAt = at; })),
        field(new QLineEdit(&window)) {
    window.setWindowTitle(QStringLiteral("TALVERIN Config"));
    strip->setGeometry(0, 0, 220, TitleStrip::HeightFor(window.font()));
    field->setGeometry(10, 40, 100, 20);
    window.resize(220, 80);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  QToolButton* CloseBox() const { return strip->findChild<QToolButton*>(); }
};

TEST(TitleStrip, CloseBoxAsksTheWindowToCloseAndTheWindowDecides) {
  StripOnWindow ui;
  QToolButton* close = ui.CloseBox();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->accessibleName(), QStringLiteral("閉じる"));
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(ui.window.closes, 1);
  EXPECT_TRUE(ui.window.isVisible());
}

TEST(TitleStrip, RightClickOpensTheWindowMenuWhereClicked) {
  StripOnWindow ui;
  const QPoint at(30, 8);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, ui.strip->mapToGlobal(at));
  QApplication::sendEvent(ui.strip, &event);
  ASSERT_TRUE(ui.menuAt.has_value());
  EXPECT_EQ(*ui.menuAt, ui.strip->mapToGlobal(at));
  EXPECT_EQ(ui.window.closes, 0);
}

TEST(TitleStrip, TabNeverStopsAtTheCloseBox) {
  StripOnWindow ui;
  ui.field->setFocus();
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), ui.CloseBox());
  }
}

}  // namespace
}  // namespace vanto::test
