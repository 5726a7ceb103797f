// The window, control, menu and paint wrappers of the framework over user32 and gdi32: each
// operation is the Win32 call or message of the same name, with the wide (W) text functions.
#include "platform/ui/win32/Win32.h"
//
#include <algorithm>
#include <memory>
#include <string>

#include "platform/ui/Backend.h"

namespace vanto::ui {

using win32::Hwnd;
using win32::Wide;

// ---- CMenu ----------------------------------------------------------------------------------

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char16_t* lpszNewItem) {
  return ::AppendMenuW(static_cast<::HMENU>(m_hMenu), nFlags, nIDNewItem, Wide(lpszNewItem));
}

// ---- CWnd -----------------------------------------------------------------------------------

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
  m_systemMenu.m_hMenu = ::GetSystemMenu(Hwnd(m_hWnd), bRevert);
  return m_systemMenu.m_hMenu != nullptr ? &m_systemMenu : nullptr;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const { return ::IsIconic(Hwnd(m_hWnd)); }

void CWnd::GetClientRect(CRect* rect) const {
  RECT client{};
  ::GetClientRect(Hwnd(m_hWnd), &client);
  *rect = {client.left, client.top, client.right, client.bottom};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(Hwnd(m_hWnd), message, wParam, lParam);
}

// The default processing of these events is the window system's own. The dialog procedure
// reports them handled afterwards, so the dialog manager does not run it a second time.
void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
  ::DefWindowProcW(Hwnd(m_hWnd), WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint() { ::DefWindowProcW(Hwnd(m_hWnd), WM_PAINT, 0, 0); }

// Called only while WM_CREATE is being handled by the creation subclass (Win32Dialog.cpp).
int CWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  return static_cast<int>(
      ::DefSubclassProc(Hwnd(m_hWnd), WM_CREATE, 0, reinterpret_cast<LPARAM>(lpCreateStruct)));
}

// ---- controls -------------------------------------------------------------------------------

namespace {

// Widens a combo box's drop-down list to an entry's text in the list's font, with the list's
// borders and a vertical scroll bar, up to the width of the work area it drops down in. The
// field keeps its own width (the list is never narrower than the field).
void FitDropDownTo(::HWND hCombo, std::u16string_view text) {
  const ::HDC hDC = ::GetDC(hCombo);
  if (hDC == nullptr) return;
  const auto hFont = reinterpret_cast<HFONT>(::SendMessageW(hCombo, WM_GETFONT, 0, 0));
  const HGDIOBJ hOld = hFont != nullptr ? ::SelectObject(hDC, hFont) : nullptr;
  SIZE extent{};
  const BOOL measured = ::GetTextExtentPoint32W(hDC, Wide(std::u16string(text).c_str()),
                                                static_cast<int>(text.size()), &extent);
  if (hOld != nullptr) ::SelectObject(hDC, hOld);
  ::ReleaseDC(hCombo, hDC);
  if (!measured) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(hCombo, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const int room = monitor.rcWork.right - monitor.rcWork.left;
  const int needed = static_cast<int>(extent.cx) + 2 * ::GetSystemMetrics(SM_CXEDGE) +
                     ::GetSystemMetrics(SM_CXVSCROLL);
  const int width = std::min(needed, room);
  if (width > static_cast<int>(::SendMessageW(hCombo, CB_GETDROPPEDWIDTH, 0, 0))) {
    ::SendMessageW(hCombo, CB_SETDROPPEDWIDTH, static_cast<::WPARAM>(width), 0);
  }
}

}  // namespace

int CComboBox::AddString(std::u16string_view text) {
  const std::u16string terminated(text);
  const int index = static_cast<int>(
      SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(terminated.c_str()))));
  if (index >= 0) FitDropDownTo(Hwnd(m_hWnd), text);
  return index;
}

int CComboBox::SetCurSel(int nSelect) {
  // Windows clears the selection for an index beyond the list, Wine keeps the old one; -1 clears
  // it on both.
  if (nSelect < 0 || nSelect >= GetCount()) nSelect = -1;
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect)));
}

int CComboBox::GetCurSel() const {
  return static_cast<int>(::SendMessageW(Hwnd(m_hWnd), CB_GETCURSEL, 0, 0));
}

void CComboBox::SetItemToolTip(int, std::u16string_view) {}  // Direct3D names the device itself

int CComboBox::GetCount() const {
  return static_cast<int>(::SendMessageW(Hwnd(m_hWnd), CB_GETCOUNT, 0, 0));
}

void CButton::SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }

int CButton::GetCheck() const {
  return static_cast<int>(::SendMessageW(Hwnd(m_hWnd), BM_GETCHECK, 0, 0));
}

HWND backend::GetDlgItem(HWND hDlg, int nID) { return ::GetDlgItem(Hwnd(hDlg), nID); }

// ---- painting -------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
  auto paint = std::make_unique<PAINTSTRUCT>();
  m_hDC = ::BeginPaint(Hwnd(pWnd->m_hWnd), paint.get());
  m_pState = paint.release();  // back in a unique_ptr in the destructor
}

CPaintDC::~CPaintDC() {
  const std::unique_ptr<PAINTSTRUCT> paint(static_cast<PAINTSTRUCT*>(m_pState));
  ::EndPaint(Hwnd(m_pWnd->m_hWnd), paint.get());
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
  return ::DrawIcon(static_cast<::HDC>(m_hDC), x, y, win32::Hicon(hIcon));
}

}  // namespace vanto::ui
