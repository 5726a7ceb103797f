// The caption that a fixed-size dialog draws itself on Wayland. There the frame is the client's,
// and Qt's own title bar always offers minimise and maximise and leaves the title too little room.
// The strip holds the title and the close box, and moves the window when dragged; a right click
// opens the dialog's window menu, as a caption does.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace vanto::ui::qt {

// Whether this window system leaves the caption to the dialog (Wayland), rather than a window
// manager drawing it (X11).
bool DrawsOwnCaption();

class TitleStrip final : public QWidget {
 public:
  // openMenu shows the window menu at a global position. The strip takes the window's title
  // and a bold face of its font.
  TitleStrip(QWidget& window, std::function<void(const QPoint&)> openMenu);

  // The strip's height for a window's font.
  static int HeightFor(const QFont& windowFont);
  // Where the title's text goes: from the left margin to the close box.
  QRect TitleRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QToolButton* m_close;  // a child of the strip
  std::function<void(const QPoint&)> m_openMenu;
};

}  // namespace vanto::ui::qt
