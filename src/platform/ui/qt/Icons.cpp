#include "platform/ui/qt/Icons.h"

#include <utility>

#include "platform/ui/qt/ProgramIcon.h"
#include "resources/resource.h"

namespace vanto::ui::qt {

namespace {

// The handle of the program's icon: the address of a token, never read.
char g_programIcon;

}  // namespace

HICON LoadIcon(UINT id) { return id == IDR_MAINFRAME ? &g_programIcon : nullptr; }

QIcon IconOf(HICON icon) { return icon == &g_programIcon ? ProgramIcon() : QIcon(); }

IconLabel::IconLabel(QIcon icon, QSize size, QWidget* parent)
    : QLabel(parent), m_icon(std::move(icon)), m_size(size) {
  ShowPixmap();
}

void IconLabel::ShowPixmap() {
  if (m_icon.isNull()) return;
  setPixmap(m_icon.pixmap(m_size, devicePixelRatioF()));
}

bool IconLabel::event(QEvent* event) {
  // Before its window is shown the label knows only the largest scale of all screens; Qt tells
  // the widgets of a window that moved to another screen by ScreenChangeInternal.
  if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
    ShowPixmap();
  }
  return QLabel::event(event);
}

}  // namespace vanto::ui::qt
