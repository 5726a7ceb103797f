// Icons of the Qt build. Icon 130's handle stands for the program's icon (ProgramIcon.h), whose
// images Qt reads only when a window shows one; an HICON is a token, valid for the process's life.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QLabel>

#include "platform/ui/Framework.h"

namespace vanto::ui::qt {

HICON LoadIcon(UINT id);   // null when there is no such icon
QIcon IconOf(HICON icon);  // null for a handle that is no icon

// An icon static: the icon at its logical size, drawn from a pixmap with as many pixels as the
// screen it is on gives that size (64 x 64 for 32 x 32 at scale 2), made again as it is shown
// and when its window moves to a screen of another scale.
class IconLabel final : public QLabel {
 public:
  IconLabel(QIcon icon, QSize size, QWidget* parent);

 protected:
  bool event(QEvent* event) override;

 private:
  void ShowPixmap();
  QIcon m_icon;
  QSize m_size;
};

}  // namespace vanto::ui::qt
