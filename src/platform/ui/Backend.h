// The window backend's side of the framework: every function that a backend (qt/, win32/, and
// null/ for tests) supplies, each with its one-line contract, as one list. The declarations
// themselves are where their callers see them (Framework.h's classes, or below); the framework's
// platform-neutral part (Framework.cpp) supplies everything else of Framework.h.
//
// Framework.h, ---- platform operations ----
//   InitCommonControls()            registers what the controls need; may do nothing
//   LoadIconResource(id)            the shared icon of that resource id, null when missing
//   LoadStringResource(id)          the string of that resource id, empty when missing
//   GetSystemMetrics(index)         SM_CMONITORS (the desktop's displays) and SM_CXICON/SM_CYICON
//   ShowMessage(owner, text, caption, icon)
//                                   a modal message box, owned by owner's window if it has one
//   CPaintDC(wnd) / ~CPaintDC / DrawIcon
//                                   painting a minimised window's icon, where the system paints
// Framework.h, the classes:
//   CDialog::DoModal()              builds the window from its template, sends Create, runs
//                                   OnInitDialog, runs modally; EndDialog's value, -1 if no window
//   CDialog::EndDialog(result)      ends the modal run with result
//   CDialog::~CDialog()             destroys a window that is still open
//   CWnd::GetSystemMenu(revert)     the window's own window menu, null when it has none
//   CWnd::SetIcon(icon, big)        the window's icon; the previous one
//   CWnd::IsIconic()                whether the window is minimised
//   CWnd::GetClientRect(rect)       the client area, from (0, 0)
//   CWnd::SendMessage(msg, w, l)    the system's processing of a message; 0 where it has none
//   CWnd::OnSysCommand / OnPaint / OnCreate
//                                   the system's default processing of those events
//   CMenu::AppendMenu(flags, id, text)
//                                   appends an entry or a separator to the menu
//   CComboBox::AddString / SetCurSel / GetCurSel / GetCount / SetItemToolTip
//                                   the drop-down list's entries and selection (Framework.h)
//   CButton::SetCheck / GetCheck    the check box's state
// This header:
//   backend::GetDlgItem(dlg, id)    the control with that id in the dialog's window, or null
//   backend::PrepareStart()         settles the process's environment before anything starts
//   backend::StartWindowSystem()    starts the window system ahead of the first window
// The process entry (main or wWinMain) is the backend's too, apart from the framework (qt/Main.cpp,
// win32/WinMain.cpp): it calls the program's start (app/Start.h) and AfxWinMain.
#pragma once

#include "platform/ui/Framework.h"

namespace vanto::ui::backend {

// The control with that id in the dialog's window, or null.
HWND GetDlgItem(HWND hDlg, int nID);

// The program's start (app/Start.cpp), in this order around the adapter query and the read
// ahead of the settings file: the process's environment settled first, for all that starts
// after it; then the window system started, so that the first window does not wait for it.
// Either may do nothing.
void PrepareStart();
void StartWindowSystem();

}  // namespace vanto::ui::backend
