// Modal dialogs from the program's dialog templates (DialogBoxParamW, or DialogBoxIndirectParamW
// on a copy naming a stand-in face where the system lacks the templates' own), and the one dialog
// procedure that turns Win32 messages into the dialog's event table.
//
// WM_CREATE reaches a dialog before its dialog procedure is installed, so DoModal hooks the
// dialog window's creation (WH_CBT) and subclasses it at once; the subclass passes WM_CREATE to
// the table and everything else on. C++ exceptions never cross user32's frames: a callback that
// catches one ends the dialog with -1, and DoModal raises it again once DialogBoxParamW is back.
#include "platform/ui/win32/Win32.h"
//
#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/win32/DialogFont.h"

namespace vanto::ui {

using win32::Hwnd;

namespace {

// What DoModal shares with its callbacks. DoModal nests (the About box runs inside the settings
// dialog), so each run saves the outer run's values and puts them back.
thread_local CDialog* t_pCreating = nullptr;          // the dialog whose window is being made
thread_local std::exception_ptr* t_pError = nullptr;  // where a callback leaves an exception

constexpr UINT_PTR kCreationSubclassId = 1;

void KeepError() {
  if (t_pError != nullptr && !*t_pError) *t_pError = std::current_exception();
}

// The callbacks take Win32's own WPARAM, LPARAM and LRESULT: on 32-bit x86 these are long, not
// the framework's intptr_t (int), and user32 takes no other function type.

// A message that the dialog procedure handled: the result is 0, and the dialog manager does no
// default processing of its own.
INT_PTR Handled(::HWND hDlg) {
  ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
  return TRUE;
}

// Centres a dialog when it is first shown: over its owner when it has one, else in the work
// area, and always inside the work area. The templates place the dialogs at (0, 0).
void CentreWindow(::HWND hDlg) {
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT around = area;
  const ::HWND hOwner = ::GetWindow(hDlg, GW_OWNER);
  if (hOwner != nullptr && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner)) {
    ::GetWindowRect(hOwner, &around);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromWindow(hOwner, MONITOR_DEFAULTTONEAREST), &monitor)) {
      area = monitor.rcWork;
    }
  }
  RECT window{};
  ::GetWindowRect(hDlg, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;
  x = std::max(std::min(x, static_cast<int>(area.right) - width), static_cast<int>(area.left));
  y = std::max(std::min(y, static_cast<int>(area.bottom) - height), static_cast<int>(area.top));
  ::SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window menu as a popup, for a right click on the dialog's background or a static text and
// for the keyboard's context-menu keys: window managers take Alt+Space for their own menu. Its
// choice goes to the dialog as the window menu's would. Edit fields keep their own menu (they
// answer the message themselves), and a right click on any other control opens nothing.
bool ShowWindowMenu(::HWND hDlg, ::HWND hFrom, ::LPARAM lParam) {
  const bool fromKeyboard = lParam == -1;
  wchar_t name[16] = {};
  const bool fromStatic = ::GetClassNameW(hFrom, name, 16) > 0 &&
                          ::lstrcmpiW(name, L"Static") == 0 && ::GetParent(hFrom) == hDlg;
  if (hFrom != hDlg && !fromStatic && !fromKeyboard) return false;
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (fromKeyboard) {
    at = {0, 0};
    ::ClientToScreen(hDlg, &at);
  }
  const ::HMENU hMenu = ::GetSystemMenu(hDlg, FALSE);
  if (hMenu == nullptr) return false;
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hDlg, nullptr));
  if (chosen != 0) ::SendMessageW(hDlg, WM_SYSCOMMAND, chosen, 0);
  return true;
}

INT_PTR CALLBACK DialogProc(::HWND hDlg, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  try {
    if (message == WM_INITDIALOG) {
      auto* pDlg = reinterpret_cast<CDialog*>(lParam);
      ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      pDlg->m_hWnd = hDlg;
      const BOOL bSetFocus = pDlg->OnInitDialog();
      if (win32::TemplateStandInFace()) win32::StretchToFitTexts(hDlg);
      CentreWindow(hDlg);
      return bSetFocus;
    }
    auto* pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
    if (pDlg == nullptr) return FALSE;  // before WM_INITDIALOG: the dialog manager's own
    EventArgs args;
    switch (message) {
      case WM_SYSCOMMAND:
        args.nID = static_cast<UINT>(wParam);
        args.lParam = lParam;
        return pDlg->Dispatch(Event::SysCommand, 0, 0, args) ? Handled(hDlg) : FALSE;
      case WM_CONTEXTMENU:
        return ShowWindowMenu(hDlg, reinterpret_cast<::HWND>(wParam), lParam) ? Handled(hDlg)
                                                                              : FALSE;
      case WM_PAINT:
        return pDlg->Dispatch(Event::Paint, 0, 0, args) ? Handled(hDlg) : FALSE;
      case WM_QUERYDRAGICON:
        // One of the messages whose result a dialog procedure returns itself.
        return pDlg->Dispatch(Event::QueryDragIcon, 0, 0, args) ? args.result : FALSE;
      case WM_COMMAND: {
        const UINT code = HIWORD(wParam);
        const UINT id = LOWORD(wParam);
        if (pDlg->Dispatch(Event::Command, code, id, args)) return Handled(hDlg);
        if (code == BN_CLICKED && id == IDOK) {
          pDlg->OnOK();
          return Handled(hDlg);
        }
        if (code == BN_CLICKED && id == IDCANCEL) {
          pDlg->OnCancel();
          return Handled(hDlg);
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  } catch (...) {
    KeepError();
    ::EndDialog(hDlg, -1);
    return TRUE;
  }
}

// The subclass that the creation hook puts on a dialog window, for WM_CREATE.
::LRESULT CALLBACK CreationProc(::HWND hWnd, UINT message, ::WPARAM wParam, ::LPARAM lParam,
                                ::UINT_PTR uIdSubclass, DWORD_PTR dwRefData) {
  if (message == WM_CREATE) {
    auto* pDlg = reinterpret_cast<CDialog*>(dwRefData);
    EventArgs args;
    args.lpCreateStruct = reinterpret_cast<LPCREATESTRUCT>(lParam);
    try {
      if (pDlg->Dispatch(Event::Create, 0, 0, args)) return args.result;
    } catch (...) {
      KeepError();
      return -1;  // the window is not made; DialogBoxParamW gives -1
    }
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hWnd, CreationProc, uIdSubclass);
  }
  return ::DefSubclassProc(hWnd, message, wParam, lParam);
}

bool IsDialogWindow(::HWND hWnd) {
  wchar_t name[16] = {};
  return ::GetClassNameW(hWnd, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

// Subclasses the first dialog window made while DoModal waits for one. Other windows made on
// the way (the input method's, for one) are let through.
::LRESULT CALLBACK CreationHook(int nCode, ::WPARAM wParam, ::LPARAM lParam) {
  if (nCode == HCBT_CREATEWND && t_pCreating != nullptr) {
    const auto hWnd = reinterpret_cast<::HWND>(wParam);
    if (IsDialogWindow(hWnd)) {
      CDialog* pDlg = std::exchange(t_pCreating, nullptr);
      pDlg->m_hWnd = hWnd;
      ::SetWindowSubclass(hWnd, CreationProc, kCreationSubclassId,
                          reinterpret_cast<DWORD_PTR>(pDlg));
    }
  }
  return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

struct HookDeleter {
  void operator()(HHOOK hHook) const { ::UnhookWindowsHookEx(hHook); }
};
using HookPtr = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookDeleter>;

// One modal run's share of the thread-local state, restored when the run ends.
class ModalScope {
 public:
  ModalScope(CDialog* pDlg, std::exception_ptr* pError)
      : m_pOuterCreating(std::exchange(t_pCreating, pDlg)),
        m_pOuterError(std::exchange(t_pError, pError)) {}
  ~ModalScope() {
    t_pCreating = m_pOuterCreating;
    t_pError = m_pOuterError;
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  CDialog* m_pOuterCreating;
  std::exception_ptr* m_pOuterError;
};

// A dialog with no parent of its own is owned by the application's main window, unless it is
// that window.
::HWND OwnerOf(const CDialog& dlg) {
  if (dlg.GetParentWnd() != nullptr) return Hwnd(dlg.GetParentWnd());
  const CWinApp* pApp = AfxGetApp();
  if (pApp != nullptr && pApp->m_pMainWnd != &dlg) return Hwnd(pApp->m_pMainWnd);
  return nullptr;
}

// The dialog's template as the program file holds it, or a copy naming the stand-in face where
// the system lacks the template's own; empty when the resource is used as it is.
std::vector<DWORD> TemplateCopy(UINT nIDTemplate) {
  const auto& face = win32::TemplateStandInFace();
  if (!face) return {};
  const HRSRC hInfo = ::FindResourceW(win32::Module(), MAKEINTRESOURCEW(nIDTemplate),
                                      MAKEINTRESOURCEW(5));  // RT_DIALOG, wide
  const HGLOBAL hData = hInfo != nullptr ? ::LoadResource(win32::Module(), hInfo) : nullptr;
  const void* data = hData != nullptr ? ::LockResource(hData) : nullptr;
  if (data == nullptr) return {};
  return win32::WithFontFace(
      {static_cast<const std::byte*>(data), ::SizeofResource(win32::Module(), hInfo)}, *face);
}

}  // namespace

INT_PTR CDialog::DoModal() {
  std::exception_ptr error;
  INT_PTR result = -1;
  {
    ModalScope scope(this, &error);
    const HookPtr hook(::SetWindowsHookExW(WH_CBT, CreationHook, nullptr, ::GetCurrentThreadId()));
    const std::vector<DWORD> copy = TemplateCopy(m_nIDTemplate);
    result = copy.empty()
                 ? ::DialogBoxParamW(win32::Module(), MAKEINTRESOURCEW(m_nIDTemplate),
                                     OwnerOf(*this), DialogProc, reinterpret_cast<LPARAM>(this))
                 : ::DialogBoxIndirectParamW(
                       win32::Module(), reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                       OwnerOf(*this), DialogProc, reinterpret_cast<LPARAM>(this));
  }
  // The window is gone; so is the main window if this was it.
  OnWindowGone();
  if (CWinApp* pApp = AfxGetApp(); pApp != nullptr && pApp->m_pMainWnd == this) {
    pApp->m_pMainWnd = nullptr;
  }
  if (error) std::rethrow_exception(error);
  return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(Hwnd(m_hWnd), nResult); }

CDialog::~CDialog() {
  if (m_hWnd != nullptr && ::IsWindow(Hwnd(m_hWnd))) ::DestroyWindow(Hwnd(m_hWnd));
}

}  // namespace vanto::ui
