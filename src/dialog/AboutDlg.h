// CAboutDlg: the About box, opened from the settings dialog's window menu. It changes nothing.
#pragma once

#include "platform/ui/Framework.h"

namespace vanto {

class CAboutDlg : public ui::CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;

  DECLARE_MESSAGE_MAP()
};

}  // namespace vanto
