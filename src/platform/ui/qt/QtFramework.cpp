// The window framework's operations on Qt widgets: windows, combo boxes, check boxes and the
// window menu are the DialogWindow objects and their children; a modal run is QDialog::exec.
// The Qt build has no message queue of its own: it never sends WM_PAINT (a minimised window
// shows the window icon), so the painting calls only need to be sound, not to draw.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <algorithm>

#include "platform/ui/Backend.h"
#include "platform/ui/Framework.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/Icons.h"
#include "platform/ui/qt/ProgramIcon.h"
#include "platform/ui/qt/QtApplication.h"
#include "platform/ui/qt/QtPlatform.h"
#include "platform/ui/qt/X11Frame.h"
#include "resources/DialogTemplates.h"

namespace vanto::ui {

using qt::DialogWindow;

namespace {

constexpr int kIconSize = 32;  // the window system's icon metrics

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Mirrored outputs are two screens at one rectangle to Qt and one monitor to Windows.
int CountMonitors() {
  QSet<QRect> rectangles;
  for (const QScreen* screen : QGuiApplication::screens()) rectangles.insert(screen->geometry());
  return std::max<int>(1, static_cast<int>(rectangles.size()));
}

QComboBox* ComboBoxOf(HWND hWnd) {
  return qobject_cast<QComboBox*>(DialogWindow::ControlFromHandle(hWnd));
}

QAbstractButton* ButtonOf(HWND hWnd) {
  return qobject_cast<QAbstractButton*>(DialogWindow::ControlFromHandle(hWnd));
}

// The owner of a dialog: its parent, or else the application's main window, as the class library
// chooses it.
DialogWindow* OwnerOf(const CDialog& dialog) {
  if (const CWnd* parent = dialog.GetParentWnd()) return DialogWindow::FromHandle(parent->m_hWnd);
  const CWinApp* app = AfxGetApp();
  if (app == nullptr || app->m_pMainWnd == nullptr || app->m_pMainWnd == &dialog) return nullptr;
  return DialogWindow::FromHandle(app->m_pMainWnd->m_hWnd);
}

}  // namespace

// ---- windows -----------------------------------------------------------------------------------

HWND backend::GetDlgItem(HWND hDlg, int nID) {
  const DialogWindow* window = DialogWindow::FromHandle(hDlg);
  return window != nullptr ? static_cast<HWND>(window->Control(nID)) : nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
  DialogWindow* window = DialogWindow::FromHandle(m_hWnd);
  if (window == nullptr || !window->HasWindowMenu()) return nullptr;
  if (bRevert) {  // back to the window system's own entries; there is no copy to hand out
    window->Menu().Reset();
    return nullptr;
  }
  m_systemMenu.m_hMenu = &window->Menu();
  return &m_systemMenu;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char16_t* lpszNewItem) {
  qt::WindowMenu* menu = DialogWindow::MenuFromHandle(m_hMenu);
  if (menu == nullptr || (nFlags != MF_STRING && nFlags != MF_SEPARATOR)) return FALSE;
  const QString text = lpszNewItem != nullptr ? QString::fromUtf16(lpszNewItem) : QString();
  menu->items.push_back({nFlags, static_cast<UINT>(nIDNewItem), text});
  return TRUE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  DialogWindow* window = DialogWindow::FromHandle(m_hWnd);
  return window != nullptr ? window->SetIcon(hIcon, bBigIcon != FALSE) : nullptr;
}

BOOL CWnd::IsIconic() const {
  const DialogWindow* window = DialogWindow::FromHandle(m_hWnd);
  return window != nullptr && window->isMinimized() ? TRUE : FALSE;
}

void CWnd::GetClientRect(CRect* rect) const {
  if (const DialogWindow* window = DialogWindow::FromHandle(m_hWnd)) {
    const QRect client = window->ClientRect();
    *rect = CRect{0, 0, client.width(), client.height()};
    return;
  }
  const QWidget* widget = DialogWindow::ControlFromHandle(m_hWnd);
  *rect = widget != nullptr ? CRect{0, 0, widget->width(), widget->height()} : CRect{};
}

// No message reaches a Qt window this way; the one the dialog sends (WM_ICONERASEBKGND while
// minimised) has nothing to erase.
LRESULT CWnd::SendMessage(UINT, WPARAM, LPARAM) { return 0; }

void CWnd::OnSysCommand(UINT nID, LPARAM) {
  if (DialogWindow* window = DialogWindow::FromHandle(m_hWnd)) window->DefaultSysCommand(nID);
}

void CWnd::OnPaint() {}  // Qt paints its widgets itself

int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }

// ---- controls ----------------------------------------------------------------------------------

int CComboBox::AddString(std::u16string_view text) {
  QComboBox* combo = ComboBoxOf(m_hWnd);
  if (combo == nullptr) return CB_ERR;
  // Qt selects the first entry of an empty list by itself; a list box keeps its selection.
  const int selected = combo->currentIndex();
  combo->addItem(ToQString(text));
  if (selected != combo->currentIndex()) combo->setCurrentIndex(selected);
  qt::FitDropDownToEntries(*combo);
  return combo->count() - 1;
}

int CComboBox::SetCurSel(int nSelect) {
  QComboBox* combo = ComboBoxOf(m_hWnd);
  if (combo == nullptr) return CB_ERR;
  if (nSelect < 0 || nSelect >= combo->count()) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->clearEditText();
    return CB_ERR;
  }
  combo->setCurrentIndex(nSelect);
  return nSelect;
}

int CComboBox::GetCurSel() const {
  const QComboBox* combo = ComboBoxOf(m_hWnd);
  return combo != nullptr && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::GetCount() const {
  const QComboBox* combo = ComboBoxOf(m_hWnd);
  return combo != nullptr ? combo->count() : CB_ERR;
}

void CComboBox::SetItemToolTip(int nIndex, std::u16string_view text) {
  QComboBox* combo = ComboBoxOf(m_hWnd);
  if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) return;
  combo->setItemData(nIndex, text.empty() ? QVariant() : QVariant(ToQString(text)),
                     Qt::ToolTipRole);
  qt::ShowCurrentEntryToolTip(*combo);
}

void CButton::SetCheck(int nCheck) {
  QAbstractButton* button = ButtonOf(m_hWnd);
  if (button != nullptr && button->isCheckable()) button->setChecked(nCheck != BST_UNCHECKED);
}

int CButton::GetCheck() const {
  const QAbstractButton* button = ButtonOf(m_hWnd);
  return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED
                                                                           : BST_UNCHECKED;
}

// ---- dialogs -----------------------------------------------------------------------------------

// The window lives only inside DoModal, so none is left open here.
CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  const res::DialogTemplate* tmpl = res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  if (tmpl == nullptr) return -1;
  qt::EnsureApplication();

  DialogWindow window(*this, *tmpl, OwnerOf(*this));
  m_hWnd = window.Handle();
  struct Detach {
    CDialog& dlg;
    ~Detach() { dlg.OnWindowGone(); }
  } detach{*this};

  // WM_CREATE comes as the window is made, before its controls; -1 refuses the window.
  EventArgs create;
  if (Dispatch(Event::Create, 0, 0, create) && create.result == -1) return -1;
  window.CreateControls();
  const BOOL focusFirst = OnInitDialog();
  if (const auto ended = window.Result()) return *ended;  // ended while initialising
  if (focusFirst) window.FocusFirstTabStop();
  return window.RunModal();
}

void CDialog::EndDialog(int nResult) {
  if (DialogWindow* window = DialogWindow::FromHandle(m_hWnd)) window->End(nResult);
}

// ---- platform operations -----------------------------------------------------------------------

void InitCommonControls() {}  // Qt's widgets need no registration

HICON LoadIconResource(UINT nID) { return qt::LoadIcon(nID); }

std::u16string LoadStringResource(UINT nID) {
  const char16_t* text = res::FindString(static_cast<int>(nID));
  return text != nullptr ? text : u"";
}

int GetSystemMetrics(int nIndex) {
  if (nIndex == SM_CMONITORS) {
    if (QCoreApplication::instance() != nullptr) return CountMonitors();
    // Asked before any window: a short-lived application counts them, so that the program's
    // own is still made only for a window or a message, and a run that ends before either
    // (memory running out while the file loads) has no application to tear down.
    qt::QtArguments arguments("VantoConfig");
    const qt::WindowSystemGuard guard(qt::NoDisplayMessage());
    const QGuiApplication counting(arguments.Count(), arguments.Values());
    return CountMonitors();
  }
  return nIndex == SM_CXICON || nIndex == SM_CYICON ? kIconSize : 0;
}

void ShowMessage(CWnd* owner, std::u16string_view text, std::u16string_view caption,
                 MessageIcon icon) {
  qt::EnsureApplication();
  QWidget* parent = owner != nullptr ? DialogWindow::FromHandle(owner->m_hWnd) : nullptr;
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  ToQString(caption), ToQString(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // reasons come from other components: never markup
  // The program's icon in the caption and on the task-bar button: a message shown after the
  // dialog has closed has no owner to take it from, and would show the window manager's blank.
  box.setWindowIcon(qt::ProgramIcon());
  qt::AskForFixedFrame(box);  // a message box's caption, as on Windows: close alone
  box.exec();
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {}

CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::DrawIcon(int, int, HICON) { return FALSE; }  // no paint is in progress

}  // namespace vanto::ui
