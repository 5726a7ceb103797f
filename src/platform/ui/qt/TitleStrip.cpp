#include "platform/ui/qt/TitleStrip.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <utility>

namespace vanto::ui::qt {

namespace {

constexpr int kPadding = 5;     // above and below the title's line
constexpr int kInset = 3;       // around the close box
constexpr int kTextMargin = 8;  // before the title, and between it and the close box
constexpr int kDarker = 110;    // the active caption's shade of the window's colour

QFont CaptionFont(const QFont& windowFont) {
  QFont font = windowFont;
  font.setBold(true);
  return font;
}

}  // namespace

bool DrawsOwnCaption() { return QGuiApplication::platformName().startsWith(u"wayland"); }

TitleStrip::TitleStrip(QWidget& window, std::function<void(const QPoint&)> openMenu)
    : QWidget(&window), m_close(new QToolButton(this)), m_openMenu(std::move(openMenu)) {
  setFont(CaptionFont(window.font()));
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_close->setAutoRaise(true);
  m_close->setFocusPolicy(Qt::NoFocus);  // caption buttons are never in the tab order
  m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
  m_close->setToolTip(QStringLiteral("閉じる"));
  m_close->setAccessibleName(QStringLiteral("閉じる"));
  // The window's own close, as the compositor's would be: the dialog decides what it means.
  connect(m_close, &QToolButton::clicked, &window, [&window] { window.close(); });
}

int TitleStrip::HeightFor(const QFont& windowFont) {
  return QFontMetrics(CaptionFont(windowFont)).height() + 2 * kPadding;
}

QRect TitleStrip::TitleRoom() const {
  return QRect(kTextMargin, 0, m_close->x() - 2 * kTextMargin, height());
}

void TitleStrip::resizeEvent(QResizeEvent*) {
  const int side = height() - 2 * kInset;
  m_close->setGeometry(width() - kInset - side, kInset, side, side);
}

void TitleStrip::paintEvent(QPaintEvent*) {
  const bool active = isActiveWindow();
  QPainter painter(this);
  const QColor base = palette().color(QPalette::Window);
  painter.fillRect(rect(), active ? base.darker(kDarker) : base);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
  painter.setPen(
      palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const QRect room = TitleRoom();
  // A title longer than the room ends in an ellipsis rather than being cut mid-letter.
  const QString title =
      fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, room.width());
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void TitleStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The compositor moves the window; nothing else can on Wayland.
  if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  event->accept();
}

void TitleStrip::contextMenuEvent(QContextMenuEvent* event) {
  m_openMenu(event->globalPos());
  event->accept();
}

void TitleStrip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) update();
  QWidget::changeEvent(event);
}

}  // namespace vanto::ui::qt
