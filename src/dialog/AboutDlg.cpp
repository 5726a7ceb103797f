/*
 * Builds the About box from its dialog template; its message map adds no handlers.
 */
#include "dialog/AboutDlg.h"

#include "resources/resource.h"

namespace vanto {

CAboutDlg::CAboutDlg() : ui::CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

BEGIN_MESSAGE_MAP(CAboutDlg, ui::CDialog)
END_MESSAGE_MAP()

}  // namespace vanto
